#include "providers/browser.h"

#include "app/messagebox.h"
#include "app/services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVariantMap>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWindow>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <unistd.h>
#include <utility>

namespace hv::browser {

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Converts through DER, which both libraries read. The result is null when OpenSSL cannot parse
// the bytes, so callers have to test it.
X509Ptr toX509(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a variable of its
    // own.
    const unsigned char *data = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()), &X509_free);
}

} // namespace

// Holds a pop-up back until it is known that the frame which opened it may: the first page request
// of a pop-up names that frame's origin (a frame of another site inside an allowed page opens
// nothing). A refused pop-up goes before anything is loaded in it. The engine does not say which
// window a request is for: a page request that a page (not the program) starts for the address a
// waiting pop-up is being sent to is taken as that pop-up's; failing that, one for a waiting pop-up
// that has no address yet. Requests come on the GUI thread.
class TPopupGate final : public QWebEngineUrlRequestInterceptor {
public:
    explicit TPopupGate(TBrowserHost *host) : QWebEngineUrlRequestInterceptor(host), FHost(host) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
            info.initiator().isEmpty() ||
            info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeRedirect)
            return;
        QPointer<TBrowserWindow> popup = FHost->TakePendingPopup(info.requestUrl());
        if (!popup)
            return;
        const bool allowed = TBrowserHost::HostAllowed(FHost->AllowList(), info.initiator().host());
        if (!allowed)
            info.block(true);
        QMetaObject::invokeMethod(
            popup.data(),
            [popup, allowed] {
                if (popup && allowed)
                    popup->SetVisible(true);
                else if (popup)
                    popup->Quit();
            },
            Qt::QueuedConnection);
    }

private:
    TBrowserHost *FHost;
};

namespace {

// A page whose alerts are dialogs (a few per site; no input boxes), whose pop-ups go through the
// host's allow list and its bound, and whose certificate errors are decided by the trusted
// certificate.
class TBrowserPage final : public QWebEnginePage {
public:
    TBrowserPage(TBrowserHost *host, TBrowserWindow *window, QObject *parent)
        : QWebEnginePage(host->Profile(), parent), FHost(host), FWindow(window)
    {
        connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
            if (ChainEndsInTrusted(error.certificateChain(), error.url().host(),
                                   FHost->TrustedCertificates()))
                error.acceptCertificate();
            else
                error.rejectCertificate();
        });
    }

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        if (!FHost->PopupAllowedFrom(url()) || FHost->PopupsOpen(FWindow) >= MaxPopupsPerWindow)
            return nullptr;
        return FHost->MakePopup(FWindow)->Page();
    }

    void javaScriptAlert(const QUrl &origin, const QString &message) override
    {
        if (!MayShowDialog(origin))
            return;
        QMessageBox box(QMessageBox::Warning, PageMessageCaption, message, QMessageBox::Ok,
                        QWebEngineView::forPage(this));
        box.exec();
    }

    bool javaScriptConfirm(const QUrl &origin, const QString &message) override
    {
        if (!MayShowDialog(origin))
            return false;
        QMessageBox box(QMessageBox::Question, PageMessageCaption, message,
                        QMessageBox::Ok | QMessageBox::Cancel, QWebEngineView::forPage(this));
        box.setDefaultButton(QMessageBox::Ok);
        return box.exec() == QMessageBox::Ok;
    }

    // A page never gets an input box: it could ask for a password that looks like the program's
    // own question. The page sees the box cancelled.
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }

private:
    // The first few dialogs of a site in this window show; later ones are answered at once (an
    // alert as read, a question as cancelled).
    bool MayShowDialog(const QUrl &origin)
    {
        const QString site = origin.scheme() + QStringLiteral("://") + origin.authority();
        return ++FDialogs[site] <= PageDialogsPerSite;
    }

    TBrowserHost *FHost;
    TBrowserWindow *FWindow;
    QHash<QString, int> FDialogs;
};

// Qt key and text of a Windows virtual key, US layout.
void keyOf(int vk, bool shift, int &key, QString &text)
{
    text.clear();
    if (vk >= 'A' && vk <= 'Z') {
        // Windows codes of letters and digits equal their ASCII codes, and so do Qt's, so vk
        // passes through: 0x41 gives Key_A with the text "a", or "A" with shift.
        key = vk;
        text = QChar(shift ? vk : vk - 'A' + 'a');
        return;
    }
    if (vk >= '0' && vk <= '9') {
        static const char shifted[] = ")!@#$%^&*(";
        // The key stays the digit even with shift and only the text changes: 1 with shift is Key_1
        // with "!".
        key = vk;
        text = QChar(shift ? shifted[vk - '0'] : vk);
        return;
    }
    static const struct {
        int vk;
        char plain, shifted;
    } symbols[] = {{0xBD, '-', '_'},  {0xBB, '=', '+'}, {0xDB, '[', '{'},  {0xDD, ']', '}'},
                   {0xDC, '\\', '|'}, {0xBA, ';', ':'}, {0xDE, '\'', '"'}, {0xBC, ',', '<'},
                   {0xBE, '.', '>'},  {0xBF, '/', '?'}, {0xC0, '`', '~'},  {0x20, ' ', ' '}};
    for (const auto &s : symbols)
        if (s.vk == vk) {
            const char c = shift ? s.shifted : s.plain;
            // Here the key follows shift as well: 0xBB gives '=' or, shifted, '+'. Qt's codes for
            // these characters are their ASCII codes.
            key = c;
            text = QChar(c);
            return;
        }
    switch (vk) {
    case 13:
        key = Qt::Key_Return;
        text = QStringLiteral("\r");
        return;
    case 9:
        key = Qt::Key_Tab;
        text = QStringLiteral("\t");
        return;
    case 8:
        key = Qt::Key_Backspace;
        return;
    }
    // A code outside the tables still leads to a key event, with an unknown key and no text.
    key = Qt::Key_unknown;
}

} // namespace

} // namespace hv::browser

QT_BEGIN_NAMESPACE
// Qt's own setter of the context that the engine and the windows share (the engine sets it the
// same way).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace hv::browser {

namespace {
QOpenGLContext *shareContext = nullptr;
}

void PrepareEngineSharing()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Set now, made later: with one in place the engine's start-up hook does not make its own.
    if (!shareContext) {
        shareContext = new QOpenGLContext;
        qt_gl_set_global_share_context(shareContext);
    }
}

namespace {

void makeShareContext()
{
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    if (!context || context != shareContext || context->isValid())
        return;
    context->setScreen(QGuiApplication::primaryScreen());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
}

} // namespace

void PrepareEngine()
{
    makeShareContext();
    static bool done = false;
    if (done)
        return;
    done = true;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-background-networking --disable-component-update --disable-sync --no-first-run"
             " --disable-quic --disable-domain-reliability --disable-breakpad --no-pings"
             " --disable-features=AutofillServerCommunication,MediaRouter,OptimizationHints";
    if (geteuid() == 0)
        flags += " --no-sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

bool ChainEndsInTrusted(const QList<QSslCertificate> &chain, const QString &host,
                        const QList<QSslCertificate> &trusted)
{
    // A host name the engine took but that has no name left here would switch the name check off.
    if (chain.isEmpty() || trusted.isEmpty() || host.trimmed().isEmpty())
        return false;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    for (const QSslCertificate &certificate : trusted) {
        X509Ptr x = toX509(certificate);
        if (x)
            X509_STORE_add_cert(store.get(), x.get());
    }
    X509Ptr leaf = toX509(chain.first());
    if (!leaf)
        return false;
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> untrusted(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); });
    for (int i = 1; i < chain.size(); ++i)
        if (X509 *x = toX509(chain.at(i)).release())
            sk_X509_push(untrusted.get(), x);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            &X509_STORE_CTX_free);
    if (!X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()))
        return false;
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(context.get());
    // A certificate made for something else than a server (a client's, say) does not do.
    if (X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER) != 1)
        return false;
    const QByteArray name = host.toUtf8();
    // An address is checked against the IP entries, a name against the DNS entries; the subject's
    // common name is never taken for a name.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                               X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1 &&
        X509_VERIFY_PARAM_set1_host(param, name.constData(), name.size()) != 1)
        return false;
    return X509_verify_cert(context.get()) == 1;
}

TBrowserHost::TBrowserHost(int scriptLimitMs, QObject *parent)
    : QObject(parent), FScriptLimitMs(scriptLimitMs), FProfile(nullptr)
{
    PrepareEngine();
    // Off the record: nothing of a carrier session stays on disk.
    FProfile = new QWebEngineProfile(this);
    FProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    FProfile->setSpellCheckEnabled(false);
    // Pop-ups are held back until their first request names the frame that opened them.
    FProfile->setUrlRequestInterceptor(new TPopupGate(this));
    // The carriers' pages are Korean, and so is what they are asked for, whatever the desktop's
    // language.
    FProfile->setHttpAcceptLanguage(QStringLiteral("ko-KR"));
    const QString file = services().TrustedCertificateFile;
    if (!file.isEmpty())
        FTrusted = QSslCertificate::fromPath(file, QSsl::Pem);
}

TBrowserHost::~TBrowserHost()
{
    // Windows that are gone but not yet deleted go too: none may outlive the profile or the host.
    const QList<QPointer<TBrowserWindow>> windows = std::exchange(FWindows, {});
    // The list was emptied first because each window's destructor calls Forget, which would
    // otherwise change it during the loop. A window already deleted reads as null here, and
    // deleting null does nothing. The profile, a child of the host, goes afterwards in the QObject
    // destructor.
    for (const QPointer<TBrowserWindow> &window : windows)
        delete window.data();
}

// The pointer is only lent: the window deletes itself after closing, or goes with the host.
providers::IBrowserWindow *TBrowserHost::CreateWindow()
{
    return MakeWindow();
}

TBrowserWindow *TBrowserHost::MakeWindow()
{
    auto *window = new TBrowserWindow(this);
    FWindows.append(window);
    ++FWindowsMade;
    return window;
}

// Called from the window's destructor, when its QObject part still exists, so the guarded pointer
// in the list is not yet null and is found.
void TBrowserHost::Forget(TBrowserWindow *window)
{
    FWindows.removeAll(window);
}

QList<providers::IBrowserWindow *> TBrowserHost::Windows() const
{
    QList<providers::IBrowserWindow *> open;
    // The null test alone is not enough, since a closed window stays listed until it is deleted.
    for (const QPointer<TBrowserWindow> &window : FWindows)
        if (window && !window->Closed())
            open.append(window.data());
    return open;
}

void TBrowserHost::AllowPopups(const QString &pattern)
{
    if (!FAllowList.contains(pattern, Qt::CaseInsensitive))
        FAllowList.append(pattern);
}

void TBrowserHost::DisallowPopups(const QString &pattern)
{
    FAllowList.removeAll(pattern);
}

bool TBrowserHost::PopupsAllowed(const QString &pattern) const
{
    return FAllowList.contains(pattern, Qt::CaseInsensitive);
}

bool TBrowserHost::PopupAllowedFrom(const QUrl &opener) const
{
    return HostAllowed(FAllowList, opener.host());
}

bool TBrowserHost::HostAllowed(const QStringList &allowList, const QString &hostName)
{
    const QString host = hostName.toLower();
    if (host.isEmpty())
        return false;
    for (const QString &entry : allowList) {
        const QString pattern = entry.toLower();
        if (pattern.startsWith(QStringLiteral("*."))) {
            const QString domain = pattern.mid(2);
            if (host == domain || host.endsWith(u'.' + domain))
                return true;
        } else if (host == pattern) {
            return true;
        }
    }
    return false;
}

TBrowserWindow *TBrowserHost::MakePopup(TBrowserWindow *opener)
{
    TBrowserWindow *popup = MakeWindow();
    popup->FFirst = opener ? opener->First() : nullptr;
    // A page's pop-up shows without taking the keyboard from the window the user types in (the
    // security text, or the box that asks for it).
    popup->FView->setAttribute(Qt::WA_ShowWithoutActivating);
    QElapsedTimer made;
    made.start();
    FPendingPopups.append({popup, made});
    return popup;
}

QPointer<TBrowserWindow> TBrowserHost::TakePendingPopup(const QUrl &request)
{
    const QUrl address = request.adjusted(QUrl::RemoveFragment);
    const auto pageAddress = [](const TPendingPopup &pending) {
        return pending.Window->Page()->requestedUrl().adjusted(QUrl::RemoveFragment);
    };
    // One that never asked for a page soon after it was made pairs with nothing: it stays hidden.
    FPendingPopups.removeIf([](const TPendingPopup &pending) {
        return !pending.Window || pending.Window->Closed() || pending.Made.hasExpired(PopupPairingMs);
    });
    // The pop-up whose page is being sent to this address; else one that has no address yet.
    for (int blank = 0; blank < 2; ++blank)
        for (qsizetype i = 0; i < FPendingPopups.size(); ++i) {
            const QUrl own = pageAddress(FPendingPopups.at(i));
            const bool matches =
                blank ? (own.isEmpty() || own == QUrl(QStringLiteral("about:blank"))) : own == address;
            if (matches)
                return FPendingPopups.takeAt(i).Window;
        }
    return {};
}

int TBrowserHost::PopupsOpen(TBrowserWindow *opener) const
{
    TBrowserWindow *first = opener ? opener->First() : nullptr;
    int open = 0;
    for (const QPointer<TBrowserWindow> &window : FWindows)
        if (window && !window->Closed() && window != first && window->First() == first)
            ++open;
    return open;
}

namespace {

QDialog *openDialog(const QString &caption)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->isVisible() && dialog->windowTitle() == caption)
            return dialog;
    }
    return nullptr;
}

} // namespace

bool TBrowserHost::DialogOpen(const QString &caption) const
{
    return openDialog(caption) != nullptr;
}

// Presses Return in the dialog, so the answer is whatever its focused or default button does. True
// means that the keys were sent, not that the dialog has closed.
bool TBrowserHost::AnswerDialog(const QString &caption)
{
    if (QDialog *dialog = openDialog(caption)) {
        dialog->raise();
        dialog->activateWindow();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        // Without a focus widget the dialog itself gets the key and passes it to its default
        // button.
        QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        // sendEvent delivers directly and at once, so this works even if the window system did not
        // activate the dialog.
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        return true;
    }
    return false;
}

void TBrowserHost::ShowNotice(const QString &text, const QString &caption)
{
    MessageBox::information(QApplication::activeWindow(), text, caption);
}

TBrowserWindow::TBrowserWindow(TBrowserHost *host) : FHost(host), FView(new QWebEngineView)
{
    FView->setAttribute(Qt::WA_DontShowOnScreen, false);
    FView->setPage(new TBrowserPage(host, this, FView));
    FView->resize(1024, 768);
    FView->installEventFilter(this);
    connect(FView, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        FView->setWindowTitle(FLoadFailed ? PageErrorCaption : title);
    });
    // A failed load shows the engine's error page at the requested address: it is marked, so that
    // no session takes it for the page it asked for.
    connect(FView->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        FLoading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            FLoadFailed = false;
            FLoadError.clear();
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            FLoadFailed = true;
            FLoadError = info.errorString().isEmpty() ? QStringLiteral("error %1").arg(info.errorCode())
                                                      : info.errorString();
            FView->setWindowTitle(PageErrorCaption);
            break;
        default:
            break;
        }
    });
    // The engine answers the first script of a new page in each script context only from its own
    // event loop, not from a wait inside a handler: both contexts are woken first, and the page
    // counts as loaded once both have answered.
    connect(FView->page(), &QWebEnginePage::loadFinished, this, [this](bool) {
        const QString url = FView->url().toString();
        auto pending = std::make_shared<int>(2);
        QPointer<TBrowserWindow> self(this);
        const auto answered = [self, pending, url](const QVariant &) {
            // From a timer, not a posted event: a handler that waits for page scripts inside
            // the delivery of posted events would hold back the engine's own posted work.
            if (--*pending == 0 && self)
                QTimer::singleShot(1, self.data(), [self, url] {
                    if (self && !self->FClosed)
                        emit self->DocumentComplete(url);
                });
        };
        FView->page()->runJavaScript(QStringLiteral("1"), QWebEngineScript::MainWorld, answered);
        FView->page()->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld, answered);
    });
    // Woken as soon as a new page is committed as well, so that a poll that reads the page before
    // it has finished loading is not the first to ask.
    connect(FView->page(), &QWebEnginePage::urlChanged, this, [this] {
        FView->page()->runJavaScript(QStringLiteral("1"), QWebEngineScript::MainWorld,
                                     [](const QVariant &) {});
        FView->page()->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld,
                                     [](const QVariant &) {});
    });
    connect(FView->page(), &QWebEnginePage::windowCloseRequested, this, &TBrowserWindow::Gone);
}

TBrowserWindow::~TBrowserWindow()
{
    // The host must still exist here, which is why its destructor deletes the windows itself.
    FHost->Forget(this);
    delete FView;
}

QWebEnginePage *TBrowserWindow::Page() const
{
    return FView->page();
}

void TBrowserWindow::Navigate(const QString &url)
{
    if (!FClosed)
        FView->load(QUrl(url));
}

void TBrowserWindow::SetVisible(bool visible)
{
    if (FClosed)
        return;
    if (FOffScreen) {
        FView->hide();
        FView->setAttribute(Qt::WA_DontShowOnScreen, false);
        FOffScreen = false;
    }
    if (visible && !FView->isVisible()) {
        // A window shown while a modal window is open (a test connection from the account
        // settings) belongs to that window, as its transient: the modal window then does not
        // keep the user's clicks, wheel and keys from it. Only the windows are linked, not their
        // lifetimes: the modal window may close first, and the browser stays for the session.
        FView->winId();
        QWindow *own = FView->windowHandle();
        QWindow *modal = QGuiApplication::modalWindow();
        own->setTransientParent(modal && modal != own ? modal : nullptr);
    }
    FView->setVisible(visible);
}

bool TBrowserWindow::Visible() const
{
    // A view shown off screen for key events counts as visible to Qt, so FOffScreen has to rule it
    // out.
    return !FClosed && !FOffScreen && FView->isVisible();
}

void TBrowserWindow::BringToFront()
{
    if (FClosed || !FView->isVisible())
        return;
    FView->raise();
    FView->activateWindow();
}

bool TBrowserWindow::ReadCaption(QString &caption) const
{
    if (FClosed)
        return false;
    caption = FLoadFailed ? PageErrorCaption : FView->title();
    return true;
}

bool TBrowserWindow::LoadFailed(QString *reason) const
{
    if (reason)
        *reason = FLoadError;
    return !FClosed && FLoadFailed;
}

QString TBrowserWindow::LocationUrl() const
{
    if (FClosed)
        return {};
    const QUrl url = FView->url();
    // Before the first page is committed url() is empty, and the requested address stands in for
    // it.
    return (url.isEmpty() ? FView->page()->requestedUrl() : url).toString();
}

// Turns the engine's callback into a return value by waiting in a local event loop for at most
// ScriptLimitMs. A closed window, a silent page and a script error each give a failed result with
// a message.
providers::TScriptResult TBrowserWindow::RunScript(const QString &script, bool pageWorld)
{
    if (FClosed)
        return {false, {}, QStringLiteral("the window is closed")};
    // The script's value comes back as plain data; what it raises comes back as its message.
    const QString source =
        QString::fromUtf8(QJsonDocument(QJsonArray{script}).toJson(QJsonDocument::Compact));
    // The script travels as a one-item JSON array, which escapes quotes and line breaks: a"b
    // becomes ["a\"b"], and [0] takes it out again. Calling eval as (0,eval) runs it in the global
    // scope, so functions it defines remain for later calls. An object that JSON cannot express,
    // such as a cyclic one, comes back as its string form.
    const QString wrapped =
        QStringLiteral("(function(){try{var v=(0,eval)(%1[0]);"
                       "if(v===undefined||typeof v==='function')v=null;"
                       "else if(v!==null&&typeof v==='object'){try{v=JSON.parse(JSON.stringify(v));}"
                       "catch(e){v=String(v);}}"
                       "return {ok:true,v:v};}catch(e){return {ok:false,e:String(e)};}})()")
            .arg(source);
    struct Answer {
        bool done = false;
        QVariant value;
    };
    // On the heap because the callback may come after the wait has timed out and this call has
    // returned; guard is then null and nothing is stopped.
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    FView->page()->runJavaScript(wrapped,
                                 pageWorld ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld,
                                 [answer, guard](const QVariant &value) {
                                     answer->done = true;
                                     answer->value = value;
                                     if (guard)
                                         guard->quit();
                                 });
    // Quitting a loop that has not started has no effect, so after an immediate answer exec would
    // wait out the full limit.
    if (!answer->done) {
        // Tied to the loop, so the timer goes with it when the answer comes first.
        QTimer::singleShot(FHost->ScriptLimitMs(), &loop, &QEventLoop::quit);
        QPointer<TBrowserWindow> self(this);
        // User input is held back so that a click or key cannot start another handler during the
        // wait.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!self)
            return {false, {}, QStringLiteral("the window is closed")};
    }
    if (!answer->done)
        return {false, {}, QStringLiteral("the page did not answer")};
    const QVariantMap map = answer->value.toMap();
    // Anything but the wrapper's object gives an empty map, with neither ok nor e. The presence of
    // e tells a script error from a page that was lost.
    if (!map.value(QStringLiteral("ok")).toBool())
        return {false,
                {},
                map.contains(QStringLiteral("e")) ? map.value(QStringLiteral("e")).toString()
                                                  : QStringLiteral("the page went away")};
    return {true, map.value(QStringLiteral("v")), {}};
}

void TBrowserWindow::SendVirtualKey(int virtualKey, int flags)
{
    if (FClosed)
        return;
    // The engine drops key events of a page that is not shown.
    if (!FView->isVisible()) {
        // With this attribute Qt treats the view as shown although nothing appears on the screen.
        // FOffScreen records it, so that SetVisible can undo it.
        FView->setAttribute(Qt::WA_DontShowOnScreen, true);
        FView->show();
        FOffScreen = true;
    }
    const bool press = (flags & 2) == 0;
    // The modifiers last from call to call, because shift, control and alt arrive as keys of their
    // own: 16 down and then 0x41 down types "A", and lower case returns after 16 is released.
    const auto modifier = [&](Qt::KeyboardModifier m) {
        if (press)
            FModifiers |= m;
        else
            FModifiers &= ~m;
    };
    int key = Qt::Key_unknown;
    QString text;
    switch (virtualKey) {
    case 16:
        modifier(Qt::ShiftModifier);
        key = Qt::Key_Shift;
        break;
    case 17:
        modifier(Qt::ControlModifier);
        key = Qt::Key_Control;
        break;
    case 18:
        modifier(Qt::AltModifier);
        key = Qt::Key_Alt;
        break;
    default:
        keyOf(virtualKey, FModifiers.testFlag(Qt::ShiftModifier), key, text);
    }
    // The web view passes its input to an inner widget, its focus proxy; keys sent to the view
    // itself would not reach the page.
    QWidget *target = FView->focusProxy() ? FView->focusProxy() : FView;
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, FModifiers, text);
    QCoreApplication::sendEvent(target, &event);
}

void TBrowserWindow::Quit()
{
    Gone();
}

bool TBrowserWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FView && event->type() == QEvent::Close && !FClosed) {
        // The user closed the window: it goes, as a closed browser does.
        event->accept();
        Gone();
        return true;
    }
    return IBrowserWindow::eventFilter(watched, event);
}

// FClosed is set before anything else, so a second call returns at once and handlers of Quitted
// already find the window closed.
void TBrowserWindow::Gone()
{
    if (FClosed)
        return;
    FClosed = true;
    FView->hide();
    // It stays in the host's list (which shows open windows only) until it is deleted.
    emit Quitted();
    // Gone runs inside signals and events of the view and its page, which the destructor deletes,
    // so deleting here would destroy them while their own code is still running.
    deleteLater();
}

namespace {
TBrowserHost *sharedHost = nullptr;
}

TBrowserHost &SharedHost()
{
    // Goes with the application, after the sessions that use it.
    if (!sharedHost)
        sharedHost = new TBrowserHost(5000, qApp);
    return *sharedHost;
}

bool SharedHostMade()
{
    return sharedHost != nullptr;
}

namespace {

class TDeferredHost final : public providers::IBrowserHost {
public:
    providers::IBrowserWindow *CreateWindow() override { return SharedHost().CreateWindow(); }
    QList<providers::IBrowserWindow *> Windows() const override
    {
        return sharedHost ? sharedHost->Windows() : QList<providers::IBrowserWindow *>();
    }
    void AllowPopups(const QString &pattern) override { SharedHost().AllowPopups(pattern); }
    void DisallowPopups(const QString &pattern) override
    {
        if (sharedHost)
            sharedHost->DisallowPopups(pattern);
    }
    bool PopupsAllowed(const QString &pattern) const override
    {
        return sharedHost && sharedHost->PopupsAllowed(pattern);
    }
    bool AnswerDialog(const QString &caption) override
    {
        return sharedHost && sharedHost->AnswerDialog(caption);
    }
    bool DialogOpen(const QString &caption) const override
    {
        return sharedHost && sharedHost->DialogOpen(caption);
    }
    void ShowNotice(const QString &text, const QString &caption) override
    {
        MessageBox::information(QApplication::activeWindow(), text, caption);
    }
};

} // namespace

providers::IBrowserHost &DeferredHost()
{
    static TDeferredHost host;
    return host;
}

} // namespace hv::browser
