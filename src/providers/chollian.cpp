#include "providers/chollian.h"

#include "app/services.h"
#include "providers/common.h"
#include "providers/removeAlert.h"

#include <QTimer>

namespace hv::providers {

namespace {

const QString CountField = QStringLiteral("remainFree");
// Two reads of the count after the first, each by the reading and by the poll.
constexpr int ZeroRereads = 5;

QString wrongIdText(const QString &id)
{
    return QStringLiteral("잘못된 아이디(%1) 또는 비밀번호입니다!").arg(id);
}

} // namespace

TChollian::TChollian(IBrowserHost *host, const TSMSTiming &timing, QObject *parent)
    : TSMSObj(host, timing, parent)
{
    // Named in full because a virtual call made while the base class is being constructed cannot
    // reach this override, so it has to run here.
    TChollian::Reset();
}

void TChollian::Reset()
{
    TSMSObj::Reset();
    FProviderCode = ProviderChollian;
    FDisplayName = QStringLiteral("천리안");
    FRetryCount = 0;
}

QString TChollian::StartPageUrl()
{
    return QStringLiteral("http://%1/mjoy/cholon/mobile2.php").arg(services().ChollianMobileHost);
}

QString TChollian::ConfirmPopupUrl()
{
    return QStringLiteral("http://%1/mjoy/sms/confirm.php").arg(services().ChollianMobileHost);
}

void TChollian::Connect(const QString &id, const QString &password)
{
    // Nothing else sets the ticks back, so one budget covers every poll started until the next
    // Connect.
    FPollTicks = 0;
    Prepare(id, password, StartPageUrl(), StartPageUrl(), HostOfSetting(services().ChollianMobileHost),
            QString());
}

void TChollian::DocumentComplete(const QString &url)
{
    TDocument document;
    QString html;
    if (!ReadLoadedPage(url, document, html))
        return;
    if (FState == TSMSState::Login) {
        if (html.contains(QStringLiteral("username"))) {
            if (!OnLoginPage(document))
                return;
            // A form that does not take the values yet is filled at a later look.
            const TDocument login = LoginDocument();
            QString unused;
            if (!AccessInput(login, QStringLiteral("username"), FUserId, unused) ||
                !AccessInput(login, QStringLiteral("passwd"), FUserPasswd, unused)) {
                LookAgainLater(url);
                return;
            }
            FLoginDialogWatch = new TFindDialog(FHost, QStringLiteral("보안 경고"), false,
                                                FTiming.FindDialogMs, FTiming.FindDialogTries, this);
            connect(FLoginDialogWatch, &TFindDialog::Finished, this, &TChollian::CheckLoginDialog);
            if (!RunPageScript(login, QStringLiteral("ExecuteSubmit();")).ok)
                return;
            FState = TSMSState::Authenticating;
            StartLoginPoll();
        } else if (html.contains(CountField)) {
            StartLoginPoll();
        }
    }
    if (FState == TSMSState::Ready)
        ReadCount(document);
}

void TChollian::CheckLoginDialog(TFindDialog *watch, bool found)
{
    // A watch of an earlier login, or of one that has ended, has nothing left to fail.
    if (!found || watch != FLoginDialogWatch || FState == TSMSState::Idle || FState == TSMSState::Failed)
        return;
    Fail(wrongIdText(FUserId));
}

void TChollian::StartLoginPoll()
{
    if (EventsConnected())
        DisconnectEvents();
    // With FiAvailable at 0 and a count that stays 0, ReadCount and PollTick each take one off: 5
    // goes to 4 and 3, then to 2 and 1, and the third read reaches 0, which is reported as final.
    FRetryCount = ZeroRereads;
    StartPoll(FTiming.PollMs, [this](QTimer *poll) { PollTick(poll); });
}

void TChollian::PollTick(QTimer *poll)
{
    poll->stop();
    QString caption;
    if (!FBrowser || !FBrowser->ReadCaption(caption)) {
        CancelWait(poll);
        return;
    }
    if (FDestroying)
        return;
    if (FState == TSMSState::Failed || FailedLoad()) {
        EndPoll(poll);
        return;
    }
    // The poll has no end of its own on the portal's pages; the session must not wait for ever.
    if (++FPollTicks > FTiming.PollTicks) {
        EndPoll(poll);
        Fail(WithReason(FFailureText, QStringLiteral("메시지 페이지가 열리지 않습니다.")));
        return;
    }
    if (FState == TSMSState::Authenticating)
        Status(Named(QStringLiteral("아이디 인증중입니다...")));
    const TDocument document = Document();
    QString html;
    BodyHtml(document, html);
    if (html.isEmpty()) {
        poll->setInterval(FTiming.EmptyPageMs);
        poll->start();
        return;
    }
    if (html.contains(QStringLiteral("개인정보도용"))) {
        EndPoll(poll);
        Status(QString());
        FState = TSMSState::Login;
        ConnectEvents();
        NavigateTo(FBrowser, FStartUrl, false);
        return;
    }
    if (html.contains(FUserId.toUpper()) && html.contains(CountField)) {
        ReadCount(document);
        if (FState != TSMSState::Failed && FiAvailable == 0 && FRetryCount > 0) {
            --FRetryCount;
            poll->start();
            return;
        }
        EndPoll(poll);
        return;
    }
    if (html.contains(QStringLiteral("name=\"username\""))) {
        EndPoll(poll);
        Fail(wrongIdText(FUserId));
        return;
    }
    if (html.contains(QStringLiteral("비밀번호 변경")))
        NavigateTo(FBrowser, FHomeUrl, false);
    poll->start();
}

void TChollian::ReadCount(const TDocument &document)
{
    if (FState != TSMSState::Ready) {
        FState = TSMSState::Ready;
        Status(QString());
    }
    QString html;
    BodyHtml(document, html);
    if (!html.contains(CountField))
        return;
    QString number;
    AccessInput(document, QStringLiteral("phone"), QString(), number);
    FSendPhoneNum = number;
    QString countText;
    // A count that cannot be read ends the reading quietly; the poll reads again.
    if (!AccessInput(document, CountField, QString(), countText))
        return;
    bool isNumber = false;
    // Blank or non-numeric text counts as 0, and so does a missing input, for which AccessInput
    // returns true with empty text.
    int count = countText.trimmed().toInt(&isNumber);
    if (!isNumber)
        count = 0;
    --FRetryCount;
    // A settled zero is announced even when FiAvailable was 0 already; assigning it first keeps
    // the comparison below from announcing it twice.
    if (FRetryCount <= 0 && count == 0) {
        FiAvailable = 0;
        emit OnAlarm(this, 0);
    } else if (FiAvailable > 0 && count == 0) {
        StartLoginPoll();
        return;
    }
    if (count != FiAvailable) {
        FiAvailable = count;
        emit OnAlarm(this, count);
    }
    if (EventsConnected())
        DisconnectEvents();
}

void TChollian::SendFrom(const QStringList &numbers, const QString &callbackNumber, const QString &message)
{
    if (FState != TSMSState::Ready)
        return;
    Send(numbers, message);
    const TDocument document = Document();
    if (!SetTextArea(document, QStringLiteral("msg"), message)) {
        // Without the form nothing is sent; the caller must not wait for a send that never ends.
        Fail(WithReason(FFailureText, QStringLiteral("메시지 창을 찾을 수 없습니다.")));
        return;
    }
    QString unused;
    for (const QString &number : numbers) {
        AccessInput(document, QStringLiteral("recv_temp"), number, unused);
        RunPageScript(document, QStringLiteral("addRecv1();"));
    }
    // An empty callbackNumber leaves the page's own number in place, because AccessInput only
    // reads then.
    AccessInput(document, QStringLiteral("phone"), callbackNumber, unused);
    RunPageScript(document, QStringLiteral("sendMsg(1,1,0);"));
    if (FBrowser)
        FBrowser->SetVisible(false);
    if (EventsConnected())
        DisconnectEvents();
    StartPopupPoll([this] { return LookForConfirmPopup(); });
}

TSMSObj::TPopupLook TChollian::LookForConfirmPopup()
{
    const QString popupUrl = ConfirmPopupUrl();
    TPopupLook result = TPopupLook::Missing;
    // The carrier has answered the send once its own page has loaded the answer to the form and
    // the confirmation has loaded; an error page or a page still waiting is no send.
    QString reason;
    if (FBrowser && FBrowser->LoadFailed(&reason)) {
        Fail(WithReason(SendFailedText, reason));
        return TPopupLook::Failed;
    }
    if (!FBrowser || FBrowser->Loading())
        return result;
    for (IBrowserWindow *window : FHost->Windows()) {
        if (window->Closed() || !window->LocationUrl().contains(popupUrl) || window->Loading())
            continue;
        if (window->LoadFailed(&reason)) {
            // The site did not answer the send.
            Fail(WithReason(SendFailedText, reason));
            return TPopupLook::Failed;
        }
        const TScriptResult loaded =
            RunPageScript(TopDocument(window), QStringLiteral("typeof closePop === 'function'"));
        if (!loaded.ok || !loaded.value.toBool())
            continue;
        window->SetVisible(false);
        // The pop-up may close itself before it answers.
        RunPageScript(TopDocument(window), QStringLiteral("closePop(\"N\");"));
        result = TPopupLook::Found;
    }
    return result;
}

} // namespace hv::providers
