#pragma once
// TFrmNavigate ("구글 연결"): the Google sign-in in an embedded browser, and the owner of the
// connection that downloads the account's contacts and sends the batches. InstallGoogleSync gives
// the address book window its Google read, write and message handling.

#include "addressbook/address.h"
#include "addressbook/gbatch.h"
#include "addressbook/gclient.h"
#include "app/frame.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace hv::addressbook {

// What the window needs of its embedded browser.
class ISignInPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QWidget *widget() = 0;
    // Loads the address with a POST body and extra request headers ("Name: value" CR LF lines).
    virtual void NavigatePost(const QUrl &url, const QByteArray &body, const QByteArray &headers) = 0;
    virtual QString LocationUrl() const = 0;
    virtual QString BodyHtml() const = 0;
    // The value of the page element with that id; false when there is none.
    virtual bool ElementValue(const QString &id, QString &value) const = 0;
    virtual void ScrollToBottom() = 0;

signals:
    void DocumentComplete();
};

struct TNavigateContext {
    QString ProgramFolder;
    // The connection window's scratch folder (made by the address book window's Google handling).
    QString ScratchFolder;
    // Where that handling makes its private scratch folder; empty for the user's private place.
    QString ScratchBase;
    TSettings *settings = nullptr;
    const Services *services = nullptr;
    const Clock *clock = nullptr;
    // The embedded browser; without one the middle panel stays empty.
    std::function<ISignInPage *(QWidget *parent)> makePage;
    int tokenIntervalMs = 1000;
};

class TFrmNavigate final : public hv::TFrameWindow {
    Q_OBJECT
public:
    static const QString Caption;

    TFrmNavigate(TNavigateContext context, TGoogleHooks hooks, QWidget *parent = nullptr);
    ~TFrmNavigate() override;

    TGoogleConnection &connection() { return *FConnection; }
    ISignInPage *page() const { return FPage; }
    bool topmost() const { return FTopmost; }
    // Shows the window for the sign-in, in front of every other window.
    void ShowForSignIn();
    void LeaveTopmost();

    QLabel *LblGoogle = nullptr;
    QLineEdit *EdGoogle = nullptr;
    QLabel *LblGooglePw = nullptr;
    QLineEdit *EdGooglePw = nullptr;
    QPushButton *BtnConnect = nullptr;
    QWidget *WebBrowser = nullptr;
    QPushButton *BtnOk = nullptr;
    QTimer *TmrToken = nullptr;

    void BtnConnectClick();
    void TmrTokenTimer();
    void WebBrowserDocumentComplete();

protected:
    void FormShow() override;

private:
    void approvalPage();

    TNavigateContext FContext;
    std::unique_ptr<TGoogleConnection> FConnection;
    ISignInPage *FPage = nullptr;
    bool FTopmost = false;
};

// Fills the Google members of the address book window's context: the connection window is made on
// the first read and lives as long as the address book window.
void InstallGoogleSync(TAddressContext &context, TNavigateContext navigate);

} // namespace hv::addressbook
