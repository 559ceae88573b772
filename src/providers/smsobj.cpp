#include "providers/smsobj.h"

#include "app/services.h"
#include "app/text.h"
#include "providers/common.h"

#include <QTimer>

#include <memory>

namespace hv::providers {

namespace {

// The carriers' start pages, by page index.
QString StartPage(int index)
{
    const Services &s = services();
    switch (index) {
    case 0:
        return QStringLiteral("https://%1/normal.do?serviceId=S_ETC_0031&viewId=V_CENT0415")
            .arg(s.SktPortalHost);
    case 1:
        return QStringLiteral(
                   "http://%1/smsNbell/sms.zone?menuid=151000&wbResult=Y&wbResult=Y&cfmsvcadv=zone")
            .arg(s.KtZoneHost);
    case 2:
        return QStringLiteral("http://%1/MustOllehWeb/msgSend/start.asp").arg(s.KtMobileMmsHost);
    case 3:
        return QStringLiteral("http://%1/mjoy/cholon/mobile2.php").arg(s.ChollianMobileHost);
    }
    return {};
}

// The SK Telecom caption has to begin with the text, while the other two may carry it anywhere. An
// unknown code matches no window.
bool CaptionPasses(int code, const QString &caption)
{
    switch (code) {
    case ProviderSkt:
        return caption.startsWith(QStringLiteral("문자보내기"));
    case ProviderKtMobile:
        return caption.contains(QStringLiteral("[폰서비스] 문자보내기"));
    case ProviderChollian:
        return caption.contains(QStringLiteral("천리안 SMS"));
    }
    return false;
}

// The Windows virtual key and shift state (1 Shift, 6 Ctrl+Alt) of a character on the US layout,
// or -1 for a character the keyboard cannot type.
int VkKeyScan(QChar c)
{
    // The low byte of the result is the key and the next byte the shift state: 'a' gives 0x41, 'A'
    // gives 0x141. KeyStrokes takes the two apart again.
    const ushort u = c.unicode();
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 'A';
    if (u >= 'A' && u <= 'Z')
        return 0x100 | u;
    if (u >= '0' && u <= '9')
        return u;
    static const struct {
        char plain, shifted;
        int key;
    } keys[] = {{' ', 0, 0x20},   {'-', '_', 0xBD},  {'=', '+', 0xBB}, {'[', '{', 0xDB},
                {']', '}', 0xDD}, {'\\', '|', 0xDC}, {';', ':', 0xBA}, {'\'', '"', 0xDE},
                {',', '<', 0xBC}, {'.', '>', 0xBE},  {'/', '?', 0xBF}, {'`', '~', 0xC0}};
    for (const auto &k : keys) {
        if (u == static_cast<ushort>(k.plain))
            return k.key;
        // The space entry has 0 as its shifted character; without the first test a null character
        // in the text would count as Shift with space.
        if (k.shifted && u == static_cast<ushort>(k.shifted))
            return 0x100 | k.key;
    }
    // The place in the string is the digit whose key types the character with Shift: '%' stands at
    // 5 and gives 0x135.
    static const char digitShift[] = ")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        if (u == static_cast<ushort>(digitShift[d]))
            return 0x100 | ('0' + d);
    if (u == '\r' || u == '\n')
        return 0x0D;
    if (u == '\t')
        return 0x09;
    return -1;
}

} // namespace

QString ProviderNameOf(int code)
{
    switch (code) {
    case ProviderSkt:
        return QStringLiteral("SK 텔레콤");
    case ProviderKtMobile:
        return QStringLiteral("KT 올레 모바일");
    case ProviderChollian:
        return QStringLiteral("천리안");
    }
    return {};
}

QStringList ProviderNames()
{
    return {ProviderNameOf(0), ProviderNameOf(1), ProviderNameOf(2)};
}

TSMSObj::TSMSObj(IBrowserHost *host, const TSMSTiming &timing, QObject *parent)
    : QObject(parent), FHost(host), FTiming(timing)
{
    TSMSObj::Reset();
    // The login's bound ends with the count or the failure.
    connect(this, &TSMSObj::OnAlarm, this, [this] {
        if (FCountReported)
            EndPoll(FLoginLimit);
    });
    connect(this, &TSMSObj::OnError, this, [this] { EndPoll(FLoginLimit); });
}

TSMSObj::~TSMSObj()
{
    // Poll handlers test this flag early and return, so a tick that runs during the teardown does
    // nothing.
    FDestroying = true;
    StopPolls();
    for (const QString &domain : FAllowDomains)
        if (!domain.isEmpty())
            FHost->DisallowPopups(domain);
    // The connections go before the window is closed, so that its quit signal cannot call into a
    // half-destroyed object.
    DisconnectEvents();
    CloseBrowser();
}

// Clears the account and puts back the general failure text. FState, the free count, the window
// and running polls stay as they are, so this does not end a connection.
void TSMSObj::Reset()
{
    FDestroying = false;
    FUserId.clear();
    FUserPasswd.clear();
    FFailureText = QStringLiteral("오류가 발생하여 더이상 진행할 수 없습니다.");
}

void TSMSObj::Connect(const QString &, const QString &) {}

void TSMSObj::Send(const QStringList &, const QString &)
{
    FState = TSMSState::Sending;
}

void TSMSObj::SendFrom(const QStringList &, const QString &, const QString &) {}

void TSMSObj::Disconnect()
{
    FState = TSMSState::Idle;
    // A wait of the ended connection must not report on the next one.
    StopPolls();
    DisconnectEvents();
    CloseBrowser();
    // Comes last: a slot that connects again from here finds the old window released and the old
    // polls ended.
    emit OnClose(this);
}

// The first call leaves Sending, so a finished send is handed out once; a second call finds Ready
// and returns false.
bool TSMSObj::TakeSent()
{
    if (FState != TSMSState::Sending)
        return false;
    FState = TSMSState::Ready;
    return true;
}

QString TSMSObj::ProviderName() const
{
    return ProviderNameOf(FProviderCode);
}

// Sets nothing but the status line. States other than the two of the login clear it, which is why
// ReadLoadedPage turns a failed session away before calling this.
void TSMSObj::DocumentComplete(const QString &)
{
    switch (FState) {
    case TSMSState::Login:
        Status(Named(QStringLiteral("아이디 로그인중입니다...")));
        break;
    case TSMSState::Authenticating:
        Status(Named(QStringLiteral("아이디 인증중입니다...")));
        break;
    default:
        Status(QString());
    }
}

// The addresses and domains are stored before the login starts: ConnectBrowser navigates to
// FStartUrl, and the destructor needs the domains to withdraw the pop-up permission. An empty
// domain is skipped.
void TSMSObj::Prepare(const QString &id, const QString &password, const QString &startUrl,
                      const QString &homeUrl, const QString &allowDomain0, const QString &allowDomain1)
{
    FStartUrl = startUrl;
    FHomeUrl = homeUrl;
    FAllowDomains[0] = allowDomain0;
    FAllowDomains[1] = allowDomain1;
    for (const QString &domain : FAllowDomains)
        if (!domain.isEmpty() && !FHost->PopupsAllowed(domain))
            FHost->AllowPopups(domain);
    StartLogin(id, password);
}

void TSMSObj::StartLogin(const QString &id, const QString &password)
{
    StopPolls();
    FUserId = id;
    FUserPasswd = password;
    FState = TSMSState::Login;
    FiAvailable = 0;
    // A start page that never brings the login form or the message page must not keep the
    // session logging in for ever.
    FLoginLimit = StartPoll(FTiming.LoginLimitMs, [this](QTimer *poll) { LoginLimitTick(poll); });
    ConnectBrowser();
}

void TSMSObj::LoginLimitTick(QTimer *poll)
{
    if (FDestroying || FCountReported)
        return EndPoll(poll);
    switch (FState) {
    case TSMSState::Authenticating:
        // The security-text wait has a bound of its own; the count must still follow it.
        poll->start();
        return;
    case TSMSState::Login:
        EndPoll(poll);
        Fail(WithReason(FFailureText, QStringLiteral("로그인 페이지가 열리지 않습니다.")));
        return;
    case TSMSState::Ready:
        // On a page that never shows the count (a landing page without the message frame).
        EndPoll(poll);
        Fail(WithReason(FFailureText, QStringLiteral("남은 문자 수를 읽을 수 없습니다.")));
        return;
    default:
        EndPoll(poll);
    }
}

// Walks the open windows once, looking for one that already shows this provider's page. Windows
// passed before it is found may be logged out and listed for closing; after the find the walk
// changes nothing more. If none fits, a new window is created and hidden.
void TSMSObj::ConnectBrowser()
{
    Status(QStringLiteral("서버에 접속합니다..."));
    FBrowser = nullptr;
    FCountReported = false;

    QList<IBrowserWindow *> closeList;
    for (IBrowserWindow *window : FHost->Windows()) {
        if (window->Closed())
            continue;
        const QString location = window->LocationUrl();
        int page = -1;
        // The first index that fits wins. Indexes 0 to 2 are tried by address and by caption, 3 by
        // address alone, as CaptionPasses has no text for it.
        for (int j = 0; j <= 3 && page < 0; ++j)
            if (location == StartPage(j) || (j <= 2 && WindowCaptionMatches(j, window)))
                page = j;
        if (!FBrowser && page == FProviderCode)
            FBrowser = window;
        if (FBrowser)
            continue;
        if (FProviderCode == ProviderSkt) {
            if (location.contains(QStringLiteral("login_fail.jsp")))
                FBrowser = window;
        } else if ((FProviderCode == ProviderKtMobile && page == 2) ||
                   (FProviderCode == ProviderChollian && page == 1)) {
            RunPageScript(TopDocument(window), QStringLiteral("olleh.logoutLink();"));
            closeList.append(window);
        } else {
            if (LogOutOtherKtAccount(window))
                closeList.append(window);
            if (location.contains(services().KtPortalDomain))
                closeList.append(window);
        }
    }
    for (IBrowserWindow *window : closeList)
        if (window && window != FBrowser && !window->Closed())
            window->Quit();

    if (FBrowser) {
        // The events are connected before the navigation, so the load of the start page cannot be
        // missed.
        ConnectEvents();
        NavigateTo(FBrowser, FStartUrl, false);
        return;
    }
    FBrowser = FHost->CreateWindow();
    ConnectEvents();
    FBrowser->Navigate(FStartUrl);
    FBrowser->SetVisible(false);
}

void TSMSObj::Fail(const QString &text)
{
    // One failure, one report: a tick that resumes after another has failed the session adds none.
    if (FState == TSMSState::Failed)
        return;
    FState = TSMSState::Failed;
    if (EventsConnected())
        DisconnectEvents();
    if (FBrowser)
        FBrowser->SetVisible(true);
    emit OnError(this, text);
    if (FBrowser)
        FBrowser->BringToFront();
}

void TSMSObj::Finish()
{
    // Set before the signal, so that a slot of OnAlarm can already collect the send with TakeSent.
    FState = TSMSState::Sending;
    emit OnAlarm(this, FiAvailable);
    CloseBrowser();
}

void TSMSObj::CloseBrowser()
{
    if (!FBrowser)
        return;
    // The member is cleared before Quit, so whatever runs while the window closes finds the
    // session without a browser.
    IBrowserWindow *browser = FBrowser;
    FBrowser = nullptr;
    if (!browser->Closed())
        browser->Quit();
}

// Leaves FState alone. A security-text wait notices the missing window at its next tick, in
// CaptchaTickStart, and is cancelled there.
void TSMSObj::BrowserQuit()
{
    FBrowser = nullptr;
}

bool TSMSObj::WindowCaptionMatches(int code, IBrowserWindow *window) const
{
    QString caption;
    if (!window || !window->ReadCaption(caption))
        return false;
    return CaptionPasses(code, text::cutToBytes(caption, 256));
}

void TSMSObj::BodyHtml(const TDocument &document, QString &html) const
{
    providers::BodyHtml(document, html);
}

TDocument TSMSObj::Document() const
{
    return TopDocument(FBrowser);
}

QString TSMSObj::LoginOrigin() const
{
    return OriginOf(QUrl(FStartUrl));
}

TDocument TSMSObj::LoginDocument() const
{
    TDocument document = Document();
    // Never empty, so that a start page without a host cannot switch the check off.
    document.Origin = LoginOrigin().isEmpty() ? QStringLiteral("null") : LoginOrigin();
    return document;
}

bool TSMSObj::OnLoginPage(const TDocument &document)
{
    const QString origin = DocumentOrigin(document);
    if (origin.isEmpty())
        return false;
    if (!LoginOrigin().isEmpty() && origin == LoginOrigin())
        return true;
    Fail(QStringLiteral("%1: 로그인 페이지가 설정된 주소(%2)가 아닌 곳(%3)에서 열려 아이디와 비밀번호를 "
                        "넣지 않았습니다.")
             .arg(FDisplayName, LoginOrigin(), origin));
    return false;
}

void TSMSObj::ConnectEvents()
{
    DisconnectEvents();
    if (!FBrowser)
        return;
    FLoadConnection = connect(FBrowser, &IBrowserWindow::DocumentComplete, this, &TSMSObj::PageLoaded);
    FQuitConnection = connect(FBrowser, &IBrowserWindow::Quitted, this, &TSMSObj::BrowserQuit);
}

void TSMSObj::DisconnectEvents()
{
    disconnect(FLoadConnection);
    disconnect(FQuitConnection);
    FLoadConnection = {};
    FQuitConnection = {};
}

void TSMSObj::PageLoaded(const QString &url)
{
    // Page scripts wait for their answers, and a page may finish loading meanwhile: that load is
    // handled after the current one, not inside it.
    if (FInPageEvent) {
        // One address is kept, the latest: if B and C finish while A is handled, B is dropped and
        // C follows.
        FPendingUrl = url;
        return;
    }
    FInPageEvent = true;
    DocumentComplete(url);
    FInPageEvent = false;
    if (!FPendingUrl.isNull()) {
        const QString pending = FPendingUrl;
        FPendingUrl = QString();
        // The timer lets the current handler return first. If that handler ended the session, the
        // connections are gone and the waiting load is dropped.
        QTimer::singleShot(1, this, [this, pending] {
            if (EventsConnected())
                PageLoaded(pending);
        });
    }
}

void TSMSObj::StartPopupPoll(std::function<TPopupLook()> look)
{
    auto found = std::make_shared<bool>(false);
    auto ticks = std::make_shared<int>(0);
    StartPoll(FTiming.PostSendMs, [this, look, found, ticks](QTimer *poll) {
        poll->stop();
        if (FDestroying)
            return;
        if (*found) {
            EndPoll(poll);
            Finish();
            return;
        }
        switch (look()) {
        case TPopupLook::Failed:
            EndPoll(poll);
            return;
        case TPopupLook::Found:
            *found = true;
            break;
        case TPopupLook::Missing:
            if (++*ticks >= FTiming.PopupTicks) {
                EndPoll(poll);
                Fail(WithReason(FFailureText, QStringLiteral("발송 확인 창이 열리지 않습니다.")));
                return;
            }
        }
        poll->start();
    });
}

bool TSMSObj::ReadLoadedPage(const QString &url, TDocument &document, QString &html)
{
    if (FState == TSMSState::Failed)
        return false; // the failure text stays on the status line
    TSMSObj::DocumentComplete(url);
    if (!FBrowser || FailedLoad())
        return false;
    document = Document();
    BodyHtml(document, html);
    if (html.isEmpty()) {
        LookAgainLater(url);
        return false;
    }
    return true;
}

void TSMSObj::LookAgainLater(const QString &url)
{
    if (url != FUnreadUrl) {
        FUnreadUrl = url;
        FUnreadLoads = 0;
    }
    // Ten repeats at 200 ms give the engine about two seconds; after that the page is left alone
    // without an error.
    if (++FUnreadLoads > 10)
        return;
    QTimer::singleShot(200, this, [this, url] {
        if (FBrowser && EventsConnected() && FBrowser->LocationUrl() == url)
            PageLoaded(url);
    });
}

QTimer *TSMSObj::StartPoll(int intervalMs, std::function<void(QTimer *)> tick)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, [this, timer, tick] {
        if (FEndedPolls.contains(timer))
            return; // restarted by a tick after it had been ended
        FRunningPolls.append(timer);
        tick(timer);
        FRunningPolls.removeOne(timer);
        if (FEndedPolls.contains(timer) && !FRunningPolls.contains(timer)) {
            FEndedPolls.removeAll(timer);
            timer->stop();
            timer->deleteLater(); // not running any more: safe at any loop level
        }
    });
    FPolls.append(timer);
    timer->start();
    return timer;
}

void TSMSObj::EndPoll(QTimer *poll)
{
    if (!poll || FEndedPolls.contains(poll))
        return;
    poll->stop();
    FPolls.removeAll(poll);
    if (FRunningPolls.contains(poll))
        FEndedPolls.append(poll);
    else
        poll->deleteLater();
}

void TSMSObj::StopPolls()
{
    const QList<QPointer<QTimer>> polls = FPolls;
    for (const QPointer<QTimer> &poll : polls)
        EndPoll(poll);
    FPolls.clear();
}

void TSMSObj::CancelWait(QTimer *poll)
{
    FState = TSMSState::Idle;
    FBrowser = nullptr;
    if (FiAvailable == 0)
        emit OnError(this, Named(QStringLiteral("접속이 취소되었습니다.")));
    if (poll)
        EndPoll(poll);
}

bool TSMSObj::CaptchaTickStart(QTimer *poll, QString &caption)
{
    poll->stop();
    if (FDestroying)
        return false;
    Status(Named(QStringLiteral("보안문자 입력 대기중입니다...")));
    if (!FBrowser || !FBrowser->ReadCaption(caption)) {
        CancelWait(poll);
        return false;
    }
    if (FailedLoad()) {
        EndPoll(poll);
        return false;
    }
    return true;
}

bool TSMSObj::FailedLoad()
{
    QString reason;
    if (!FBrowser || !FBrowser->LoadFailed(&reason))
        return false;
    Fail(WithReason(PageUnreachableText, reason));
    return true;
}

int TSMSObj::RunningPolls() const
{
    int running = 0;
    for (const QPointer<QTimer> &poll : FPolls)
        if (poll && (poll->isActive() || FRunningPolls.contains(poll.data())))
            ++running;
    return running;
}

void TSMSObj::Status(const QString &text)
{
    emit OnStatus(this, text);
}

QString TSMSObj::Named(const QString &suffix) const
{
    // One arg call with three values fills the places in a single pass, so a "%1" inside the id is
    // not taken for a place.
    return QStringLiteral("%1: '%2' %3").arg(FDisplayName, FUserId, suffix);
}

QString TSMSObj::WithReason(const QString &text, const QString &reason)
{
    return text + QStringLiteral("\r\n(") + reason + u')';
}

// 'B' with Enter gives 16 down, 66 down, 66 up, 16 up, 13 down, 13 up. A character without a key
// still gives a press and a release, with code 0xFF and no Shift.
QList<TSMSObj::TKeyStroke> TSMSObj::KeyStrokes(const QString &text, bool pressEnter)
{
    QList<TKeyStroke> keys;
    for (const QChar c : text) {
        const int scan = VkKeyScan(c);
        const quint16 code = scan < 0 ? 0xFF : scan & 0xFF;
        const int shift = scan < 0 ? 0xFF : (scan >> 8) & 0xFF;
        if (shift == 6) {
            keys.append({17, 0});
            keys.append({18, 0});
        } else if (shift == 1) {
            keys.append({16, 0});
        }
        keys.append({code, 0});
        keys.append({code, 2});
        if (shift == 1) {
            keys.append({16, 2});
        } else if (shift == 6) {
            keys.append({18, 2});
            keys.append({17, 2});
        }
    }
    if (pressEnter) {
        keys.append({13, 0});
        keys.append({13, 2});
    }
    return keys;
}

void TSMSObj::TypeText(const QString &text, IBrowserWindow *browser, const QString &formName,
                       const QString &fieldName, bool pressEnter)
{
    if (fieldName != FTypeFieldName) {
        FTypeFormName = formName;
        FTypeFieldName = fieldName;
        FTypeTextValue = text;
    }
    FTypeRetries = 0;
    if (browser != FBrowser)
        FBrowser = browser;
    StartTyping(pressEnter);
}

void TSMSObj::StartTyping(bool pressEnter)
{
    FKeyIndex = 0;
    FKeys = KeyStrokes(FTypeTextValue, pressEnter);
    FTypingDone = false;
    if (!FTypeTimer) {
        FTypeTimer = new QTimer(this);
        FTypeTimer->setSingleShot(true);
        connect(FTypeTimer, &QTimer::timeout, this, [this] { TypeTick(FTypeTimer); });
    }
    FTypeTimer->setInterval(FTiming.TypeKeyMs);
    FTypeTimer->start();
}

void TSMSObj::TypeTick(QTimer *timer)
{
    timer->stop();
    if (!FBrowser || FBrowser->Closed() || FKeys.isEmpty())
        return;
    // What is typed is the account: each key goes only while the login page is shown.
    const TDocument document = LoginDocument();
    if (!OnLoginPage(document))
        return;
    FBrowser->BringToFront();
    FocusFormField(document, FTypeFormName, FTypeFieldName);
    const TKeyStroke key = FKeys.value(FKeyIndex);
    FBrowser->SendVirtualKey(key.code, key.flags);
    QString value;
    ReadValueById(document, FTypeFieldName, value);
    if (value.size() > FTypeTextValue.size()) {
        WriteValueById(document, FTypeFieldName, QString());
        FBrowser->SendVirtualKey(key.code, key.flags);
    }
    ++FKeyIndex;
    if (FKeyIndex < FKeys.size()) {
        timer->start();
        return;
    }
    ReadValueById(document, FTypeFieldName, value);
    if (FTypeTextValue.isEmpty() || value.size() == FTypeTextValue.size()) {
        FTypingDone = true;
        return;
    }
    WriteValueById(document, FTypeFieldName, QString());
    // A field that never takes the whole text must not keep the typing going for ever.
    if (++FTypeRetries > 3)
        return;
    StartTyping(false);
}

bool TSMSObj::LogOutOtherKtAccount(IBrowserWindow *window)
{
    if (!window)
        return false;
    const Services &s = services();
    if (window->LocationUrl() != QStringLiteral("http://%1/").arg(s.KtPortalHost))
        return false;
    const TDocument top = TopDocument(window);
    const bool noPhoneCookie = !DocumentCookie(top).contains(QStringLiteral("kt_phonenum="));
    // The window is left alone in two cases: FKtInternet is set and the kt_phonenum cookie is
    // missing, or FKtInternet is clear and the cookie is there.
    if (noPhoneCookie == FKtInternet)
        return false;
    TDocument frame = top;
    QString html;
    if (!GetFrameDocument(frame, 1, html))
        return false;
    BodyHtml(frame, html);
    if (!html.contains(QStringLiteral("ComSSOLogout")))
        return false;
    const QString logout =
        QStringLiteral("https://%1/wamui/ComSSOLogout.do?urlcd=http://%2").arg(s.KtLoginHost, s.KtPortalHost);
    RunPageScript(frame,
                  QStringLiteral("ollehMainLinkStat(%1, %2, %3);")
                      .arg(JsLiteral(logout),
                           JsLiteral(QStringLiteral("^올레메인2.9^050_My올레^010_로그인^060_로그아웃버튼")),
                           JsLiteral(QString())));
    return true;
}

} // namespace hv::providers
