#pragma once
// The browser instance of the providers: top-level web view windows that the program keeps hidden
// or shows, the program's own list of them (pop-ups that pages open included), page alerts as
// dialogs the dialog answerer can find, the pop-up allow list, and certificate checks that accept
// a certificate the system does not know only when its chain ends in the configured trusted
// certificate. The one place that links the web engine.

#include "providers/browserapi.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebEngineProfile;
class QWebEngineView;
class QWebEnginePage;

namespace hv::browser {

// Caption of the dialogs that page alerts become.
inline const QString PageMessageCaption = QStringLiteral("웹 페이지의 메시지");
// Caption of a window whose page could not be loaded.
inline const QString PageErrorCaption = QStringLiteral("페이지 오류");

// Pop-ups that one window the program opened (with the pop-ups of its pop-ups) may have open.
constexpr int MaxPopupsPerWindow = 8;
// Dialogs of one site that a window shows; later ones are answered at once.
constexpr int PageDialogsPerSite = 3;
// How long a pop-up waits for its first page request to be told from others.
constexpr int PopupPairingMs = 5000;

// Before the application object: the engine's drawing shares one context with the windows, but
// that context is made only when the engine starts, so that a run that never needs the engine
// never loads the system's graphics drivers.
void PrepareEngineSharing();

// The engine's command line: no background connections of its own, and the sandbox off only for
// a process running as root, where the engine would not start with it. Takes effect when the first
// host is made; calling it again changes nothing.
void PrepareEngine();

// True when the chain (leaf first) verifies for host up to one of the trusted certificates, is valid
// now, and the leaf is a server's certificate (its extended key usage, when it has one, names the
// server purpose) whose subjectAltName entries name the host. False for an empty host.
bool ChainEndsInTrusted(const QList<QSslCertificate> &chain, const QString &host,
                        const QList<QSslCertificate> &trusted);

class TBrowserWindow;

class TBrowserHost final : public QObject, public providers::IBrowserHost {
    Q_OBJECT
public:
    // scriptLimitMs bounds every wait for a page script's answer.
    explicit TBrowserHost(int scriptLimitMs = 5000, QObject *parent = nullptr);
    ~TBrowserHost() override;

    providers::IBrowserWindow *CreateWindow() override;
    QList<providers::IBrowserWindow *> Windows() const override;
    void AllowPopups(const QString &pattern) override;
    void DisallowPopups(const QString &pattern) override;
    bool PopupsAllowed(const QString &pattern) const override;
    bool AnswerDialog(const QString &caption) override;
    bool DialogOpen(const QString &caption) const override;
    void ShowNotice(const QString &text, const QString &caption) override;

    // Whether a page of that address may open windows.
    bool PopupAllowedFrom(const QUrl &opener) const;
    // Whether a host name matches an entry of the allow list.
    static bool HostAllowed(const QStringList &allowList, const QString &host);
    const QStringList &AllowList() const { return FAllowList; }
    // A window a page opens (hidden), counted against the window the program opened first.
    TBrowserWindow *MakePopup(TBrowserWindow *opener);
    // The pop-ups open now that count against the same first window as opener's.
    int PopupsOpen(TBrowserWindow *opener) const;
    // The waiting pop-up that this first page request is for; none when none is.
    QPointer<TBrowserWindow> TakePendingPopup(const QUrl &request);
    int ScriptLimitMs() const { return FScriptLimitMs; }
    // How many windows the host has made so far (pages' pop-ups included).
    int WindowsMade() const { return FWindowsMade; }
    QWebEngineProfile *Profile() const { return FProfile; }
    // The certificates accepted beyond the system's (from the service settings).
    const QList<QSslCertificate> &TrustedCertificates() const { return FTrusted; }

private:
    friend class TBrowserWindow;
    TBrowserWindow *MakeWindow();
    void Forget(TBrowserWindow *window);

    int FScriptLimitMs;
    QWebEngineProfile *FProfile;
    QList<QPointer<TBrowserWindow>> FWindows;
    QStringList FAllowList;
    struct TPendingPopup {
        QPointer<TBrowserWindow> Window;
        QElapsedTimer Made;
    };
    QList<TPendingPopup> FPendingPopups;
    int FWindowsMade = 0;
    QList<QSslCertificate> FTrusted;
};

class TBrowserWindow final : public providers::IBrowserWindow {
    Q_OBJECT
public:
    ~TBrowserWindow() override;

    void Navigate(const QString &url) override;
    void SetVisible(bool visible) override;
    bool Visible() const override;
    void BringToFront() override;
    bool ReadCaption(QString &caption) const override;
    QString LocationUrl() const override;
    providers::TScriptResult RunScript(const QString &script, bool pageWorld) override;
    void SendVirtualKey(int virtualKey, int flags) override;
    bool LoadFailed(QString *reason = nullptr) const override;
    bool Loading() const override { return !FClosed && FLoading; }
    void Quit() override;
    bool Closed() const override { return FClosed; }
    providers::IBrowserHost *Host() const override { return FHost; }

    QWebEngineView *View() const { return FView; }
    // The window the program opened that this one descends from (itself when it is one).
    TBrowserWindow *First() const { return FFirst ? FFirst.data() : const_cast<TBrowserWindow *>(this); }
    QWebEnginePage *Page() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TBrowserHost;
    explicit TBrowserWindow(TBrowserHost *host);
    // The window is gone (user, page or program): one Quitted, then the object goes.
    void Gone();

    TBrowserHost *FHost;
    QWebEngineView *FView;
    QPointer<TBrowserWindow> FFirst;
    bool FClosed = false;
    Qt::KeyboardModifiers FModifiers;
    // Shown off screen only so that key strokes reach the page of a hidden window.
    bool FOffScreen = false;
    // The last load of the top page failed; the engine's reason.
    bool FLoadFailed = false;
    bool FLoading = false;
    QString FLoadError;
};

// The program's one host, made on first use.
TBrowserHost &SharedHost();
// Whether the program's host has been made (the engine runs from then on).
bool SharedHostMade();
// The program's host as the sessions see it: the engine is started only by what needs a page
// (a window, the pop-up allow list); until then no window is open and nothing is allowed.
providers::IBrowserHost &DeferredHost();

} // namespace hv::browser
