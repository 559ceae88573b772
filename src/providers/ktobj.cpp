#include "providers/ktobj.h"

#include "app/services.h"
#include "providers/common.h"
#include "providers/offAlert.h"
#include "providers/sktobj.h"

#include <QTimer>

namespace hv::providers {

namespace {

// The name under which the login page's form is looked up, both for typing into its fields and for
// focusing the captcha.
const QString LoginForm = QStringLiteral("authWebOlleh");
const QString InternetFrame = QStringLiteral("the_iframe");
// Serves both as a text to look for in the page's HTML and as the id of the element that holds the
// count.
const QString CountMarker = QStringLiteral("_freeSMS");
const QString PageAlertCaption = QStringLiteral("웹 페이지의 메시지");
const QString PreSendPopup = QStringLiteral("MsgBeforeCheck.asp");
// A zero count is read again this many times.
constexpr int ZeroRereads = 5;

QString wrongIdText(const QString &id)
{
    return QStringLiteral("잘못된 아이디(%1) 또는 비밀번호입니다!").arg(id);
}

} // namespace

TKTObj::TKTObj(IBrowserHost *host, const TSMSTiming &timing, QObject *parent) : TSMSObj(host, timing, parent)
{
    // Virtual calls made during construction do not reach a derived class, so each constructor
    // names its own Reset. For a TKTMobile this one runs first and TKTMobile::Reset then replaces
    // the internet values.
    TKTObj::Reset();
}

void TKTObj::Reset()
{
    // The base goes first, since the lines below replace values that it may set.
    TSMSObj::Reset();
    FProviderCode = ProviderKtMobile;
    FKtInternet = true;
    FDisplayName = QStringLiteral("KT 올레 인터넷");
    FRetryCount = ZeroRereads;
}

QString TKTObj::ZoneHomeUrl()
{
    return QStringLiteral("http://%1/smsNbell/sms.zone?menuid=151000&wbResult=Y&wbResult=Y&cfmsvcadv=zone")
        .arg(services().KtZoneHost);
}

QString TKTObj::MobileHomeUrl()
{
    return QStringLiteral("http://%1/MustOllehWeb/msgSend/start.asp").arg(services().KtMobileMmsHost);
}

QString TKTObj::LoginUrl(const QString &homeUrl)
{
    // The return address goes as it is: the login page expects it so.
    return QStringLiteral("https://%1/wamui/AthWeb.do?urlcd=").arg(services().KtLoginHost) + homeUrl;
}

QString TKTObj::MobileBlankPopupUrl()
{
    return QStringLiteral("http://%1/MustOllehWeb/msgSend/popup/blank.asp").arg(services().KtMobileMmsHost);
}

QString TKTObj::ZoneSendAfterPopupUrl()
{
    return QStringLiteral("http://%1/MustOllehWeb/msgZone/send/sendAfter.asp").arg(services().KtZoneMmsHost);
}

void TKTObj::Connect(const QString &id, const QString &password)
{
    // The home address is used twice: inside the login address, as the page to return to, and on
    // its own as the session's home page.
    const QString home = FKtInternet ? ZoneHomeUrl() : MobileHomeUrl();
    // Counted over the whole connection and not per poll, so a poll started later by ReadCount
    // goes on from the ticks already used.
    FAuthTicks = 0;
    Prepare(id, password, LoginUrl(home), home,
            QStringLiteral("*.") + HostOfSetting(services().KtMobileMmsHost),
            QStringLiteral("*.") + HostOfSetting(services().KtZoneMmsHost));
}

TDocument TKTObj::MessagePage(const TDocument &document) const
{
    // The frame may not be there yet, so ReadCount and Send test the result for null before using
    // it.
    return FKtInternet ? GetIFrameDocument(document, InternetFrame) : document;
}

void TKTObj::DocumentComplete(const QString &url)
{
    TDocument document;
    QString html;
    if (!ReadLoadedPage(url, document, html))
        return;
    const QString location = FBrowser->LocationUrl();
    if (location == FHomeUrl || WindowCaptionMatches(ProviderKtMobile, FBrowser) ||
        html.contains(InternetFrame))
        FState = TSMSState::Ready;

    if (FState == TSMSState::Login) {
        if (html.contains(QStringLiteral("password1"))) {
            if (!OnLoginPage(document))
                return;
            DisconnectEvents();
            RunPageScript(document, QStringLiteral("document.cookie = '';"));
            FLoginStage = 0;
            TypeText(FUserId, FBrowser, LoginForm, QStringLiteral("userId"), false);
            StartPoll(FTiming.TypeMonitorMs, [this](QTimer *poll) { TypingMonitorTick(poll); });
        } else if (location == QStringLiteral("http://%1/").arg(services().KtPortalHost) &&
                   LogOutOtherKtAccount(FBrowser)) {
            NavigateTo(FBrowser, FStartUrl, false);
        } else {
            FState = TSMSState::Ready;
            NavigateTo(FBrowser, FHomeUrl, false);
        }
    }
    if (FState == TSMSState::Ready)
        ReadCount(document, false);
}

void TKTObj::TypingMonitorTick(QTimer *poll)
{
    poll->stop();
    // The login has ended meanwhile (disconnected, failed, or out of time).
    if (FDestroying || FState != TSMSState::Login || !FBrowser) {
        EndPoll(poll);
        return;
    }
    if (!FTypingDone) {
        poll->start();
        return;
    }
    ++FLoginStage;
    if (FLoginStage == 1) {
        TypeText(FUserPasswd, FBrowser, LoginForm, QStringLiteral("password1"), false);
        poll->start();
        return;
    }
    EndPoll(poll);
    FHost->ShowNotice(SktSecurityTextNotice, SktNoticeCaption);
    if (!FBrowser || FState != TSMSState::Login)
        return;
    FBrowser->SetVisible(true);
    FBrowser->BringToFront();
    RunPageScript(Document(),
                  QStringLiteral("(function(){var f = document.forms[%1];"
                                 " var e = f ? f.elements['captcha'] : null; if (e) e.focus();})()")
                      .arg(JsLiteral(LoginForm)));
    FState = TSMSState::Authenticating;
    FRetryCount = FTiming.KtCaptchaTicks;
    StartPoll(FTiming.PollMs, [this](QTimer *p) { CaptchaTick(p); });
}

void TKTObj::CaptchaTick(QTimer *poll)
{
    QString caption;
    if (!CaptchaTickStart(poll, caption))
        return;
    if (FHost->DialogOpen(PageAlertCaption)) {
        // The alert stays for the user to read beside the shown browser.
        EndPoll(poll);
        Fail(QStringLiteral("잘못된 아이디(%1)/비밀번호 또는 잘못된 보안문자 입력입니다!").arg(FUserId));
        return;
    }
    if (caption.contains(QStringLiteral("문자보내기"))) {
        EndPoll(poll);
        Status(Named(QStringLiteral("아이디 인증중입니다...")));
        FState = TSMSState::Authenticating;
        FRetryCount = ZeroRereads;
        StartAuthPoll(FTiming.PollMs);
        return;
    }
    if (--FRetryCount <= 0) {
        CancelWait(poll);
        return;
    }
    poll->start();
}

void TKTObj::StartAuthPoll(int intervalMs)
{
    StartPoll(intervalMs, [this](QTimer *poll) { AuthTick(poll); });
    if (FAlertWatch && FAlertWatch->isActive())
        return;
    // A page alert that opens while a tick waits for a page script holds that tick until the
    // alert is answered: a watch of its own, which never waits for the page, answers it.
    FAlertWatch = StartPoll(FTiming.AlertWatchMs, [this](QTimer *poll) {
        poll->stop();
        if (FDestroying || FCountReported ||
            (FState != TSMSState::Authenticating && FState != TSMSState::Ready)) {
            EndPoll(poll);
            return;
        }
        if (FHost->DialogOpen(PageAlertCaption)) {
            FHost->AnswerDialog(PageAlertCaption);
            EndPoll(poll);
            Fail(wrongIdText(FUserId));
            return;
        }
        poll->start();
    });
}

void TKTObj::AuthTick(QTimer *poll)
{
    poll->stop();
    QString caption;
    if (!FBrowser || !FBrowser->ReadCaption(caption)) {
        CancelWait(poll);
        return;
    }
    if (FailedLoad()) {
        EndPoll(poll);
        return;
    }
    if (caption.contains(QStringLiteral("페이지 오류"))) {
        EndPoll(poll);
        Fail(PageUnreachableText);
        return;
    }
    if (FCountReported || FDestroying || FState == TSMSState::Failed) {
        EndPoll(poll);
        return;
    }
    if (FState == TSMSState::Authenticating)
        Status(Named(QStringLiteral("아이디 인증중입니다...")));
    if (FHost->DialogOpen(PageAlertCaption)) {
        FHost->AnswerDialog(PageAlertCaption);
        EndPoll(poll);
        Fail(wrongIdText(FUserId));
        return;
    }
    const auto again = [this, poll] {
        // A message page that never shows its count must not keep the session waiting.
        if (++FAuthTicks >= FTiming.PollTicks) {
            EndPoll(poll);
            Fail(WithReason(FFailureText, QStringLiteral("메시지 페이지가 열리지 않습니다.")));
            return;
        }
        poll->start();
    };
    const TDocument document = Document();
    QString html;
    BodyHtml(document, html);
    // A page alert may have held the script, and its watch failed the session meanwhile.
    if (FState == TSMSState::Failed) {
        EndPoll(poll);
        return;
    }
    if (html.isEmpty()) {
        again();
        return;
    }
    if (html.contains(QStringLiteral("비밀번호를 변경"))) {
        EndPoll(poll);
        Status(QString());
        ConnectEvents();
        FState = TSMSState::Ready;
        NavigateTo(FBrowser, FHomeUrl, false);
        return;
    }
    const QString location = FBrowser->LocationUrl();
    if (location.contains(services().KtLoginHost) && !html.contains(CountMarker)) {
        EndPoll(poll);
        Fail(wrongIdText(FUserId));
        return;
    }
    if (location != MobileHomeUrl()) {
        NavigateTo(FBrowser, MobileHomeUrl(), false);
        again();
        return;
    }
    switch (ReadCount(document, true)) {
    case TRead::NotYet:
        again();
        return;
    case TRead::Again:
        if (FRetryCount > 0)
            --FRetryCount;
        again();
        return;
    case TRead::Done:
        if (FState != TSMSState::Failed && FiAvailable == 0 && FRetryCount > 0) {
            --FRetryCount;
            again();
            return;
        }
        EndPoll(poll);
        return;
    }
}

TKTObj::TRead TKTObj::ReadCount(const TDocument &document, bool fromPoll)
{
    if (FState != TSMSState::Ready) {
        FState = TSMSState::Ready;
        Status(QString());
    }
    QString html;
    BodyHtml(document, html);
    if (html.contains(InternetFrame) && !TSKTObj::ReadFrameBody(document, InternetFrame, html)) {
        Fail(FFailureText);
        return TRead::Done;
    }
    // The engine writes attribute values in quotes.
    if (html.contains(QStringLiteral("class=guide")) || html.contains(QStringLiteral("class=\"guide\""))) {
        Fail(QStringLiteral(
            "KT 올레 인터넷 회선 이용 고객 또는 \r\nSuper Star, Royal Star 고객만이 이용가능한 "
            "서비스입니다."));
        return TRead::Done;
    }
    if (!html.contains(CountMarker))
        return TRead::NotYet;
    const TDocument page = MessagePage(document);
    if (page.isNull())
        return TRead::NotYet;
    QString pageHtml;
    BodyHtml(page, pageHtml);
    if (pageHtml.contains(QStringLiteral("wrapS1"))) {
        const TScriptResult display =
            RunPageScript(page, QStringLiteral("(function(){var e = document.getElementById('wrapS1');"
                                               " return e ? String(e.style.display) : '';})()"));
        if (!display.ok)
            return TRead::NotYet;
        if (display.value.toString() == QLatin1String("block")) {
            Fail(QStringLiteral("KT 올레 휴대폰 핸드폰 인증을 받은 KT 정회원만이 이용가능한 서비스입니다."));
            return TRead::Done;
        }
    }
    QString number;
    QString countText;
    const bool read = ReadValueById(page, QStringLiteral("sendPhone"), number) &&
                      InnerHtmlById(page, CountMarker, countText);
    if (FState == TSMSState::Failed)
        return TRead::Done; // a page alert held the scripts, and its watch failed the session
    if (!read)
        return TRead::NotYet;
    FSendPhoneNum = number;
    bool isNumber = false;
    int count = countText.trimmed().toInt(&isNumber);
    if (!isNumber)
        count = 0;
    if (count == 0 && FRetryCount > 0) {
        DisconnectEvents();
        --FRetryCount;
        // A poll that called in reads again itself; a page load needs a poll of its own.
        if (!fromPoll)
            StartAuthPoll(FTiming.RetryReadMs);
        return TRead::Again;
    }
    FCountReported = true;
    FiAvailable = count;
    if (FBrowser)
        FBrowser->SetVisible(false);
    emit OnAlarm(this, count);
    if (EventsConnected())
        DisconnectEvents();
    return TRead::Done;
}

void TKTObj::Send(const QStringList &numbers, const QString &message)
{
    if (FState != TSMSState::Ready)
        return;
    TSMSObj::Send(numbers, message);
    FSendConfirmed = false;
    const TDocument page = MessagePage(Document());
    const TDocument editor = page.isNull() ? TDocument() : GetIFrameDocument(page, QStringLiteral("frmEdit"));
    if (editor.isNull()) {
        // Without the form nothing is sent; the caller must not wait for a send that never ends.
        Fail(WithReason(FFailureText, QStringLiteral("메시지 창을 찾을 수 없습니다.")));
        return;
    }
    RunPageScript(page, QStringLiteral("recvPhone_init();"));
    RunPageScript(page, QStringLiteral("document.getElementById('initmsg').style.display = 'none';"));
    // The editor takes HTML: the message shows as typed and can add no markup of its own.
    RunPageScript(editor, QStringLiteral("document.body.innerHTML = %1;").arg(JsLiteral(EditorHtml(message))));
    for (const QString &number : numbers) {
        WriteValueByName(page, QStringLiteral("recvPhone"), number);
        RunPageScript(page, QStringLiteral("_directAddListBtn();"));
    }
    ClickByClassName(page, QStringLiteral("sendsms_btn_1"));
    if (EventsConnected())
        DisconnectEvents();
    StartPopupPoll([this] { return LookForPreSendPopup(); });
}

TSMSObj::TPopupLook TKTObj::LookForPreSendPopup()
{
    const auto closeAfterPages = [this] {
        new TOffAlertThread(FHost, MobileBlankPopupUrl(), FTiming.OffAlertMs, FTiming.OffAlertPasses, this);
        new TOffAlertThread(FHost, ZoneSendAfterPopupUrl(), FTiming.OffAlertMs, FTiming.OffAlertPasses, this);
    };
    if (FSendConfirmed) {
        // The confirmation ran but gave no answer in time: the carrier has answered once the
        // pop-up shows the page that follows a send. It is never confirmed twice.
        for (IBrowserWindow *window : FHost->Windows()) {
            const QString location = window->LocationUrl();
            if (!window->Closed() && !window->Loading() && !window->LoadFailed() &&
                (location.contains(MobileBlankPopupUrl()) || location.contains(ZoneSendAfterPopupUrl()))) {
                closeAfterPages();
                return TPopupLook::Found;
            }
        }
        return TPopupLook::Missing;
    }
    TPopupLook result = TPopupLook::Missing;
    for (IBrowserWindow *window : FHost->Windows()) {
        if (window->Closed() || !window->LocationUrl().contains(PreSendPopup) || window->Loading())
            continue;
        QString reason;
        if (window->LoadFailed(&reason)) {
            // The site did not answer the send.
            Fail(WithReason(SendFailedText, reason));
            return TPopupLook::Failed;
        }
        const TDocument popup = TopDocument(window);
        QString html;
        BodyHtml(popup, html);
        if (html.contains(QStringLiteral("인증번호 받기"))) {
            Fail(QStringLiteral("'KT 올레 모바일 본인인증'이 필요합니다."));
            window->SetVisible(true);
            window->BringToFront();
            return TPopupLook::Failed;
        }
        // A pop-up still loading is confirmed at a later tick.
        const TScriptResult loaded = RunPageScript(popup, QStringLiteral("typeof SendAction === 'function'"));
        if (!loaded.ok || !loaded.value.toBool())
            continue;
        window->SetVisible(false);
        FSendConfirmed = true;
        // A confirmation that raised (the site lost) or is still waiting for the carrier has not
        // sent yet: the answer is looked for at the next ticks, within the poll's bound.
        if (!RunPageScript(popup, QStringLiteral("SendAction();")).ok)
            return TPopupLook::Missing;
        closeAfterPages();
        result = TPopupLook::Found;
        break;
    }
    return result;
}

TKTMobile::TKTMobile(IBrowserHost *host, const TSMSTiming &timing, QObject *parent)
    : TKTObj(host, timing, parent)
{
    TKTMobile::Reset();
}

void TKTMobile::Reset()
{
    // The base sets the internet values, so it must run before the mobile ones are put in.
    TKTObj::Reset();
    FProviderCode = ProviderKtMobile;
    FKtInternet = false;
    FDisplayName = QStringLiteral("KT 올레 모바일");
}

} // namespace hv::providers
