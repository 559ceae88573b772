#include "providers/sktobj.h"

#include "app/services.h"
#include "providers/common.h"
#include "providers/offAlert.h"

#include <QTimer>

namespace hv::providers {

namespace {

// One number for the whole program, created at first use, so it does not depend on the order in
// which static objects are set up.
QString &ownNumber()
{
    static QString number;
    return number;
}

const QString FrameName = QStringLiteral("ifr_body");
const QString LoginCaption = QStringLiteral("로그인 < 생각대로 이루어지는 세상");
const QString MessagePageMarker = QStringLiteral("/twd/img/mypage/h1_sms_send.png");
const QString VerificationMarker = QStringLiteral("/twd/img/global/h2_certify_ipin.png");
const QString VerificationText = QStringLiteral("SK텔레콤에서는 월1회 '본인인증'이 필요합니다.");
const QString UnregisteredMarker = QStringLiteral("등록되지 않은 아이디");
const QString ResultButtonClass = QStringLiteral("org_btnBig w40 btn_ok");

} // namespace

TSKTObj::TSKTObj(IBrowserHost *host, const TSMSTiming &timing, QObject *parent)
    : TSMSObj(host, timing, parent)
{
    TSKTObj::Reset();
}

void TSKTObj::Reset()
{
    TSMSObj::Reset();
    FProviderCode = ProviderSkt;
    FDisplayName = QStringLiteral("SK 텔레콤");
}

QString TSKTObj::StartPageUrl()
{
    return QStringLiteral("https://%1/normal.do?serviceId=S_ETC_0031&viewId=V_CENT0415")
        .arg(services().SktPortalHost);
}

QString TSKTObj::NoticePopupUrl()
{
    return QStringLiteral("http://%1/common/popup/popup_notice_pw.html").arg(services().SktPortalHost);
}

QString TSKTObj::SavedMessagePopupUrl()
{
    return QStringLiteral("http://%1/html/savemsg/popup.html").arg(services().SktMessageHost);
}

QString TSKTObj::OwnNumber()
{
    return ownNumber();
}

void TSKTObj::Connect(const QString &id, const QString &password)
{
    // The budget of an earlier security-text wait does not carry over to this connection.
    FRetryCount = 0;
    Prepare(id, password, StartPageUrl(), StartPageUrl(), QStringLiteral("*.") + services().SktDomain,
            QString());
}

// Starts watchers that close the portal's pop-ups and then delete themselves. The notice pop-up is
// watched for only at login, the saved-message one at every read of the count as well.
void TSKTObj::CloseMessagePopups(bool notice)
{
    if (notice)
        new TOffAlertThread(FHost, NoticePopupUrl(), FTiming.OffAlertMs, FTiming.OffAlertPasses, this);
    new TOffAlertThread(FHost, SavedMessagePopupUrl(), FTiming.OffAlertMs, FTiming.OffAlertPasses, this);
}

void TSKTObj::DocumentComplete(const QString &url)
{
    TDocument document;
    QString html;
    if (!ReadLoadedPage(url, document, html))
        return;
    if (FBrowser->LocationUrl() == FHomeUrl || WindowCaptionMatches(ProviderSkt, FBrowser) ||
        html.contains(FrameName))
        FState = TSMSState::Ready;

    if (FState == TSMSState::Login) {
        if (html.contains(QStringLiteral("login_pw"))) {
            if (!OnLoginPage(document))
                return;
            // A page that does not take the login leaves the session logging in.
            const TDocument login = LoginDocument();
            if (!WriteValueById(login, QStringLiteral("login_id"), FUserId) ||
                !WriteValueById(login, QStringLiteral("login_pw"), FUserPasswd) ||
                !RunPageScript(login, QStringLiteral("chkMainValue();")).ok)
                return;
            DisconnectEvents();
            FHost->ShowNotice(SktSecurityTextNotice, SktNoticeCaption);
            if (!FBrowser)
                return;
            FBrowser->SetVisible(true);
            FBrowser->BringToFront();
            FState = TSMSState::Authenticating;
            FRetryCount = FTiming.CaptchaTicks;
            StartPoll(FTiming.CaptchaFirstMs, [this](QTimer *poll) { CaptchaTick(poll); });
            CloseMessagePopups(true);
        } else if (html.contains(MessagePageMarker)) {
            FState = TSMSState::Ready;
            NavigateTo(FBrowser, FHomeUrl, false);
        } else if (html.contains(VerificationMarker)) {
            Fail(VerificationText);
        }
    }
    if (FState == TSMSState::Ready)
        ReadCount(document);
}

void TSKTObj::CaptchaTick(QTimer *poll)
{
    QString caption;
    if (!CaptchaTickStart(poll, caption))
        return;
    if (FRetryCount == FTiming.CaptchaTicks) {
        poll->setInterval(FTiming.CaptchaMs);
        ScrollHalfScreen(Document());
    }
    const TDocument document = Document();
    QString html;
    BodyHtml(document, html);
    if (html.contains(UnregisteredMarker)) {
        Fail(QStringLiteral("잘못된 아이디(%1) 또는 비밀번호입니다!").arg(FUserId));
        EndPoll(poll);
        return;
    }
    if (html.contains(VerificationMarker)) {
        // The portal asks for its monthly verification right after the login as well.
        Fail(VerificationText);
        EndPoll(poll);
        return;
    }
    if (!caption.contains(LoginCaption)) {
        Status(Named(QStringLiteral("아이디 인증중입니다...")));
        if (html.contains(FrameName)) {
            FBrowser->SetVisible(false);
            // The portal's notice opens after the login, which may come long after the form
            // was filled: it is closed from here, for the closer's own span.
            new TOffAlertThread(FHost, NoticePopupUrl(), FTiming.OffAlertMs, FTiming.OffAlertPasses, this);
            ReadCount(document);
            EndPoll(poll);
            return;
        }
        // Neither the login page nor the message page: the wait still has to end.
        if (--FRetryCount <= 0) {
            Fail(WithReason(FFailureText, QStringLiteral("메시지 페이지가 열리지 않습니다.")));
            EndPoll(poll);
            return;
        }
        poll->start();
        return;
    }
    if (--FRetryCount <= 0) {
        CancelWait(poll);
        return;
    }
    poll->start();
}

bool TSKTObj::ReadFrameBody(const TDocument &document, const QString &frameName, QString &html)
{
    const TDocument frame = GetIFrameDocument(document, frameName);
    if (frame.isNull())
        return false;
    providers::BodyHtml(frame, html);
    if (frameName == FrameName) {
        // The engine may leave the first scripts on a frame that has just been committed
        // unanswered (more so on a busy machine): ask a few times before taking the number as
        // absent.
        QString number;
        for (int attempt = 0; attempt < 3; ++attempt)
            if (ReadValueById(frame, QStringLiteral("userMdn"), number)) {
                ownNumber() = number;
                break;
            }
        InnerHtmlById(frame, QStringLiteral("gFreeCnt"), html);
    }
    return true;
}

void TSKTObj::ReadCount(const TDocument &document)
{
    if (FState != TSMSState::Ready) {
        FState = TSMSState::Ready;
        Status(QString());
        ConnectEvents();
    }
    CloseMessagePopups(false);
    QString html;
    BodyHtml(document, html);
    if (html.contains(FrameName) && !ReadFrameBody(document, FrameName, html) && FRetryCount == 0) {
        Fail(FFailureText);
        return;
    }
    if (html.isEmpty())
        return;
    FSendPhoneNum = ownNumber();
    bool number = false;
    const int count = html.trimmed().toInt(&number);
    // A page without the count (a landing page without the frame) is no count: the session waits
    // for the message page, within the login's bound. A count read is always reported, 0 too, so
    // that the caller learns that nothing is left.
    if (number && (count != FiAvailable || !FCountReported)) {
        FCountReported = true;
        FiAvailable = count;
        emit OnAlarm(this, count);
    }
    if (EventsConnected())
        DisconnectEvents();
}

void TSKTObj::SendFrom(const QStringList &numbers, const QString &callbackNumber, const QString &message)
{
    if (FState != TSMSState::Ready)
        return;
    Send(numbers, message);
    const TDocument frame = GetIFrameDocument(Document(), FrameName);
    if (frame.isNull()) {
        // Without the form nothing is sent; the caller must not wait for a send that never ends.
        Fail(WithReason(FFailureText, QStringLiteral("메시지 창을 찾을 수 없습니다.")));
        return;
    }
    WriteValueById(frame, QStringLiteral("userMdn"), callbackNumber);
    RunPageScript(
        frame,
        QStringLiteral("$('#txMessage').htmlarea('pasteHTML', %1);").arg(JsLiteral(EditorHtml(message))));
    for (int i = 0; i < numbers.size(); ++i)
        WriteValueByName(frame, QStringLiteral("trList_pnum_%1").arg(i + 1), numbers.at(i));
    RunPageScript(frame, QStringLiteral("sendmsg_click();"));
    if (EventsConnected())
        DisconnectEvents();
    FPostSendStep = 1;
    FPostSendTicks = 0;
    StartPoll(FTiming.PostSendMs, [this](QTimer *poll) { PostSendTick(poll); });
}

void TSKTObj::PostSendTick(QTimer *poll)
{
    poll->stop();
    if (FDestroying || FState != TSMSState::Sending)
        return EndPoll(poll);
    if (FPostSendStep == 1) {
        // The send counts only once the page shows its result box: a page that lost its site, or
        // is still waiting for the answer, has not sent.
        const TDocument frame = GetIFrameDocument(Document(), FrameName);
        const TScriptResult shown = RunPageScript(
            frame, QStringLiteral("(function(){var e = document.getElementsByClassName(%1)[0];"
                                  " return !!e && e.offsetParent !== null;})()")
                       .arg(JsLiteral(ResultButtonClass)));
        if (!shown.ok || !shown.value.toBool()) {
            if (++FPostSendTicks >= FTiming.PopupTicks) {
                EndPoll(poll);
                Fail(WithReason(SendFailedText, QStringLiteral("발송 결과가 페이지에 나타나지 않습니다.")));
                return;
            }
            poll->start();
            return;
        }
        FPostSendStep = 2;
        ClickByClassName(frame, ResultButtonClass);
        poll->start();
        return;
    }
    EndPoll(poll);
    Finish();
}

} // namespace hv::providers
