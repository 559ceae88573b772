#pragma once
// The sign-in page of TFrmNavigate on the web engine: a view embedded in the window, on the browser
// layer's profile, whose certificates are checked like every page of the program.

#include "addressbook/navigate.h"

class QWebEnginePage;
class QWebEngineView;

namespace hv::addressbook {

class TWebSignInPage final : public ISignInPage {
    Q_OBJECT
public:
    // scriptLimitMs bounds every wait for the page's answer.
    explicit TWebSignInPage(QWidget *parent, int scriptLimitMs = 5000);
    ~TWebSignInPage() override;

    QWidget *widget() override;
    void NavigatePost(const QUrl &url, const QByteArray &body, const QByteArray &headers) override;
    QString LocationUrl() const override;
    QString BodyHtml() const override;
    bool ElementValue(const QString &id, QString &value) const override;
    void ScrollToBottom() override;

    QWebEngineView *view() const { return FView; }

private:
    QVariant run(const QString &script, bool *ok = nullptr) const;

    QWebEngineView *FView;
    QWebEnginePage *FPage;
    int FScriptLimitMs;
    // The address of the page last loaded: the engine's own address moves on when a navigation
    // starts, before the page that its tests read is there.
    QString FLoadedUrl;
};

} // namespace hv::addressbook
