#include "mockktsite.h"

#include "mockpages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hv::test {

namespace {

// The notices carry the same title as the working page, so a client has to look at the content to
// tell them apart.
const QString MobileTitle = QStringLiteral("[폰서비스] 문자보내기");

} // namespace

bool MockKtSite::start()
{
    MockServer &l = FLogin;
    l.route(QStringLiteral("/wamui/AthWeb.do"), [this](const RecordedRequest &r) { return loginEntry(r); });
    l.route(QStringLiteral("/wamui/AthWebProcess.do"),
            [this](const RecordedRequest &r) { return loginProcess(r); });
    l.route(QStringLiteral("/favicon.ico"), MockReply::error(404));

    MockServer &w = FWeb;
    w.route(QStringLiteral("/MustOllehWeb/msgSend/start.asp"),
            [this](const RecordedRequest &r) { return messagePage(r, false); });
    w.route(QStringLiteral("/smsNbell/sms.zone"),
            [this](const RecordedRequest &r) { return messagePage(r, true); });
    w.route(QStringLiteral("/MustOllehWeb/msgZone/frame.asp"),
            [this](const RecordedRequest &) { return messageContent(QStringLiteral("zone")); });
    w.route(QStringLiteral("/MustOllehWeb/editor.asp"), [](const RecordedRequest &) {
        return MockReply::ok("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                             "<body contenteditable=\"true\"></body><script>" +
                                 EditorTextScript().toUtf8() + "</script></html>",
                             "text/html; charset=utf-8");
    });
    w.route(QStringLiteral("/MustOllehWeb/msgSend/popup/MsgBeforeCheck.asp"),
            [this](const RecordedRequest &r) { return beforeCheck(r); });
    w.route(QStringLiteral("/MustOllehWeb/msgSend/send.asp"),
            [this](const RecordedRequest &r) { return send(r); });
    w.route(QStringLiteral("/MustOllehWeb/msgSend/popup/blank.asp"), [](const RecordedRequest &) {
        return HtmlPage(QStringLiteral("발송"), QStringLiteral("발송되었습니다."));
    });
    w.route(QStringLiteral("/MustOllehWeb/msgZone/send/sendAfter.asp"), [](const RecordedRequest &) {
        return HtmlPage(QStringLiteral("발송"), QStringLiteral("발송되었습니다."));
    });
    w.route(QStringLiteral("/favicon.ico"), MockReply::error(404));
    return l.start(true) && w.start(true);
}

void MockKtSite::reset()
{
    ++FGeneration;
    AlwaysLoggedIn = WrongIdPage = ErrorPage = Guide = NotMember = PasswordChange = IdentityCheck = NoPopup =
        AlertLater = false;
    FreeCount = 99;
    Logins.clear();
    Messages.clear();
    FLogin.clearRequests();
    FLogin.clearTrouble();
    FWeb.clearRequests();
    FWeb.clearTrouble();
}

// The login server sets the cookie and both servers check it. That works because cookies do not
// tell ports apart, so one set on a host reaches the other server on that host.
bool MockKtSite::hasSession(const RecordedRequest &request) const
{
    return AlwaysLoggedIn || HasCookie(request, "ktsess", QByteArray::number(FGeneration));
}

MockReply MockKtSite::loginPage(const QString &alert) const
{
    // A JSON array of one string, without its brackets, is a quoted script literal with quotes and
    // backslashes escaped: a"b becomes ["a\"b"] and then "a\"b".
    const QString script =
        alert.isEmpty()
            ? QString()
            : QStringLiteral("<script>alert(%1);</script>")
                  .arg(QString::fromUtf8(QJsonDocument(QJsonArray{alert}).toJson(QJsonDocument::Compact))
                           .mid(1)
                           .chopped(1));
    return HtmlPage(
        QStringLiteral("올레닷컴 로그인"),
        QStringLiteral("<form name=\"authWebOlleh\" method=\"post\" action=\"/wamui/AthWebProcess.do\">"
                       "<input type=\"text\" id=\"userId\" name=\"userId\">"
                       "<input type=\"password\" id=\"password1\" name=\"password1\">"
                       "<img src=\"/captcha.png\" alt=\"보안문자\">"
                       "<input type=\"text\" id=\"captcha\" name=\"captcha\">"
                       "</form>%1")
            .arg(script));
}

// With a session the browser passes straight on to the return address. Without one the address is
// dropped, since loginProcess leads to the mobile message page whichever page was asked for.
MockReply MockKtSite::loginEntry(const RecordedRequest &request)
{
    // The return address follows "urlcd=" as it is, its own query included.
    const QString returnUrl = request.query.mid(request.query.indexOf(QStringLiteral("urlcd=")) + 6);
    if (hasSession(request))
        return Redirect(returnUrl);
    return loginPage(QString());
}

// The attempt is recorded before it is judged, so failed logins are listed too. WrongIdPage
// refuses even correct data; otherwise the id, the password and the captcha must all match.
MockReply MockKtSite::loginProcess(const RecordedRequest &request)
{
    const Login login{FormValue(request.body, QStringLiteral("userId")),
                      FormValue(request.body, QStringLiteral("password1")),
                      FormValue(request.body, QStringLiteral("captcha"))};
    Logins.append(login);
    if (WrongIdPage)
        return HtmlPage(QStringLiteral("문자보내기 로그인"),
                        QStringLiteral("<p>로그인 정보를 확인하세요.</p>"));
    if (login.id != UserId || login.password != Password || login.captcha != Captcha)
        return loginPage(QStringLiteral("아이디, 비밀번호 또는 보안문자를 확인하세요."));
    // Back by way of an address the session goes on from to the message page itself.
    return Redirect(
        QStringLiteral("http://%1/MustOllehWeb/msgSend/start.asp?from=login").arg(FWeb.hostAndPort()),
        "ktsess=" + QByteArray::number(FGeneration) + "; Path=/");
}

MockReply MockKtSite::messagePage(const RecordedRequest &request, bool zone)
{
    // The zone address keeps its query through the login, while the mobile address is sent without
    // one.
    const QString self = zone ? QStringLiteral("/smsNbell/sms.zone?") + request.query
                              : QStringLiteral("/MustOllehWeb/msgSend/start.asp");
    if (!hasSession(request))
        return Redirect(QStringLiteral("https://%1/wamui/AthWeb.do?urlcd=http://%2%3")
                            .arg(FLogin.hostAndPort(), FWeb.hostAndPort(), self));
    // Only an address without a query fails. The landing after a login, "start.asp?from=login",
    // therefore gets through, and opening plain "start.asp" afterwards shows the error.
    if (ErrorPage && request.query.isEmpty())
        return HtmlPage(QStringLiteral("페이지 오류"), QStringLiteral("<p>페이지를 표시할 수 없습니다.</p>"));
    // Shown once: the flag clears itself, and the next load goes on to the checks below.
    if (PasswordChange) {
        PasswordChange = false;
        return HtmlPage(MobileTitle, QStringLiteral("<p>개인정보 보호를 위해 비밀번호를 변경해 주세요.</p>"));
    }
    if (NoCount)
        return HtmlPage(MobileTitle, QStringLiteral("<p>잠시만 기다려 주세요.</p>"));
    // The alert comes 600 ms after the script runs, so a client meets it while it is already
    // waiting for the count.
    if (AlertLater)
        return HtmlPage(
            MobileTitle,
            QStringLiteral("<p>잠시만 기다려 주세요.</p>"
                           "<script>setTimeout(function () { alert('세션 오류'); }, 600);</script>"));
    // The real content sits in a frame here, so its fields and functions belong to the frame's
    // window. That window is also the opener of the pop-up.
    if (zone)
        return HtmlPage(
            QStringLiteral("olleh zone 문자보내기"),
            QStringLiteral(
                "<iframe name=\"the_iframe\" id=\"the_iframe\" src=\"/MustOllehWeb/msgZone/frame.asp\""
                " width=\"900\" height=\"700\"></iframe>"));
    return messageContent(QStringLiteral("mobile"));
}

MockReply MockKtSite::messageContent(const QString &popupKind)
{
    if (Guide)
        return HtmlPage(MobileTitle, QStringLiteral("<div class=guide>이용 조건 안내</div>"));
    // The recipient list starts with a stale entry, so a client must call recvPhone_init() first.
    // With it, adding "0101" sends ["0101"]; without it, ["stale", "0101"]. NoPopup makes
    // sendSms() return early, so nothing is posted. The free count is fixed when the page is built
    // and changes on the next load.
    return HtmlPage(
        MobileTitle,
        QStringLiteral(
            "<div id=\"wrapS1\" style=\"display:%1\">KT 정회원 안내</div>"
            "<input type=\"text\" id=\"sendPhone\" value=\"%2\">"
            "<p>무료 문자 <span id=\"_freeSMS\">%3</span>건</p>"
            "<div id=\"initmsg\">메시지를 입력하세요</div>"
            "<iframe name=\"frmEdit\" id=\"frmEdit\" src=\"/MustOllehWeb/editor.asp\"></iframe>"
            "<input type=\"text\" name=\"recvPhone\" id=\"recvPhone\"><ul id=\"recvList\"></ul>"
            "<a href=\"#\" class=\"sendsms_btn_1\" onclick=\"sendSms(); return false;\">보내기</a>"
            "<script>"
            "var recipients = ['stale'];"
            "function recvPhone_init() { recipients = []; document.getElementById('recvList').innerHTML = "
            "''; }"
            "function _directAddListBtn() {"
            "  var e = document.getElementById('recvPhone');"
            "  if (e.value) recipients.push(e.value);"
            "  e.value = '';"
            "}"
            "function sendSms() {"
            "  if (%4) return;"
            "  window.open('/MustOllehWeb/msgSend/popup/MsgBeforeCheck.asp?kind=%5', 'beforeCheck');"
            "}"
            "</script>")
            .arg(NotMember ? QStringLiteral("block") : QStringLiteral("none"), OwnNumber)
            .arg(FreeCount)
            .arg(NoPopup ? QStringLiteral("true") : QStringLiteral("false"), popupKind));
}

MockReply MockKtSite::beforeCheck(const RecordedRequest &request) const
{
    if (IdentityCheck)
        return HtmlPage(QStringLiteral("본인인증"), QStringLiteral("<button>인증번호 받기</button>"));
    const QString after = request.queryValue(QStringLiteral("kind")) == QLatin1String("zone")
                              ? QStringLiteral("http://%1/MustOllehWeb/msgZone/send/sendAfter.asp")
                              : QStringLiteral("http://%1/MustOllehWeb/msgSend/popup/blank.asp");
    return HtmlPage(
        QStringLiteral("발송 확인"),
        QStringLiteral(
            "<p>발송하시겠습니까?</p>"
            "<script>"
            "function SendAction() {"
            "  var o = window.opener;"
            "  if (o.document.getElementById('initmsg').style.display !== 'none') throw 'placeholder shown';"
            "  var x = new XMLHttpRequest();"
            "  x.open('POST', '/MustOllehWeb/msgSend/send.asp', false);"
            "  x.setRequestHeader('Content-Type', 'application/json');"
            "  x.send(JSON.stringify({sender: o.document.getElementById('sendPhone').value,"
            "    numbers: o.recipients, text: o.frames['frmEdit'].editorText(o.frames['frmEdit'].document.body)}));"
            "  location.href = '%1';"
            "}"
            "</script>")
            .arg(after.arg(FWeb.hostAndPort())));
}

MockReply MockKtSite::send(const RecordedRequest &request)
{
    // A body that is not a JSON object gives an empty one, and a message with empty fields is
    // still recorded.
    const QJsonObject o = QJsonDocument::fromJson(request.body).object();
    Sent sent;
    sent.sender = o.value(QStringLiteral("sender")).toString();
    for (const QJsonValue &n : o.value(QStringLiteral("numbers")).toArray())
        sent.numbers.append(n.toString());
    sent.text = o.value(QStringLiteral("text")).toString();
    Messages.append(sent);
    // Each recipient costs one, duplicates included: 99 with three numbers leaves 96. No lower
    // limit is applied, so the count can drop below zero.
    FreeCount -= sent.numbers.size();
    return MockReply::ok("sent");
}

} // namespace hv::test
