/*
 * Plays the message site page by page: each page handler bound in start() builds its reply from
 * the request, the mode switches and the session number. A visitor goes from the start page to the
 * login form and on to the security text, whose right answer sets the session cookie and redirects
 * back to the start page, which now embeds the message frame. The frame's script posts the message
 * as JSON to send() and confirms it with a GET that counts in OkClicks. FGeneration is the shared
 * session state: securityProcess() puts it in the cookie, hasSession() looks for it and reset()
 * moves it on.
 */
#include "mocksktsite.h"

#include "mockpages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace hv::test {

namespace {

// The login form, the unregistered-id answer and the security page share this title, so a client
// cannot tell them apart by title and has to look at the content.
const QString LoginTitle = QStringLiteral("로그인 < 생각대로 이루어지는 세상");

// Routes match the path alone, so this address reaches the "/normal.do" handler with everything
// after "?" in the request's query.
QString startPath()
{
    return QStringLiteral("/normal.do?serviceId=S_ETC_0031&viewId=V_CENT0415");
}

} // namespace

// The handlers capture this, so the site has to stay at one address for as long as its server
// runs.
bool MockSktSite::start()
{
    MockServer &s = FServer;
    s.route(QStringLiteral("/normal.do"), [this](const RecordedRequest &r) { return startPage(r); });
    s.route(QStringLiteral("/login.do"), [this](const RecordedRequest &) { return loginPage(); });
    s.route(QStringLiteral("/loginProcess.do"), [this](const RecordedRequest &r) { return loginProcess(r); });
    s.route(QStringLiteral("/security.do"), [this](const RecordedRequest &r) { return securityProcess(r); });
    s.route(QStringLiteral("/sms/frame.do"), [this](const RecordedRequest &) { return messageFrame(); });
    s.route(QStringLiteral("/sms/send.do"), [this](const RecordedRequest &r) { return send(r); });
    s.route(QStringLiteral("/sms/ok.do"), [this](const RecordedRequest &) {
        ++OkClicks;
        return MockReply::ok("ok");
    });
    s.route(QStringLiteral("/certify.do"), [](const RecordedRequest &) {
        return HtmlPage(
            QStringLiteral("본인인증 < 생각대로 이루어지는 세상"),
            QStringLiteral("<img src=\"/twd/img/global/h2_certify_ipin.png\"> 본인인증이 필요합니다."));
    });
    s.route(QStringLiteral("/maintenance.do"), [](const RecordedRequest &) {
        return HtmlPage(QStringLiteral("점검중"), QStringLiteral("<p>서비스 점검중입니다.</p>"));
    });
    s.route(QStringLiteral("/common/popup/popup_notice_pw.html"), [](const RecordedRequest &) {
        return HtmlPage(QStringLiteral("공지"), QStringLiteral("비밀번호 공지"));
    });
    s.route(QStringLiteral("/html/savemsg/popup.html"), [](const RecordedRequest &) {
        return HtmlPage(QStringLiteral("저장"), QStringLiteral("저장된 메시지"));
    });
    s.route(QStringLiteral("/favicon.ico"), MockReply::error(404));
    return s.start(true);
}

void MockSktSite::reset()
{
    // A cookie from before the reset says, for example, hvsess=1 while the site now expects
    // hvsess=2, so its holder is sent to the login page again. UserId, SecurityText and OwnNumber
    // keep the values a test gave them.
    ++FGeneration;
    AlwaysLoggedIn = Verification = FrameUnreachable = NoLoginPage = NothingAfterLogin = Frameless = NoticeAfterLogin = false;
    FreeCount = 150;
    Logins.clear();
    Messages.clear();
    OkClicks = 0;
    FServer.clearRequests();
    FServer.clearTrouble();
}

bool MockSktSite::hasSession(const RecordedRequest &request) const
{
    // A substring match is enough because the number only grows: an older, smaller number cannot
    // begin with the current one.
    return AlwaysLoggedIn ||
           request.headers.value("cookie").contains("hvsess=" + QByteArray::number(FGeneration));
}

// The order of the checks decides which mode wins: NoLoginPage acts even without a session, while
// Verification and Frameless show only to a visitor who has one.
MockReply MockSktSite::startPage(const RecordedRequest &request)
{
    if (NoLoginPage)
        return Redirect(QStringLiteral("/maintenance.do"));
    if (!hasSession(request))
        return Redirect(QStringLiteral("/login.do?returl=normal"));
    if (Verification)
        return Redirect(QStringLiteral("/certify.do"));
    if (Frameless)
        return HtmlPage(QStringLiteral("문자보내기 < 생각대로 이루어지는 세상"), QStringLiteral("<p>준비중입니다.</p>"));
    const QString frameSource = FrameUnreachable
                                    ? QStringLiteral("https://localhost:%1/sms/frame.do").arg(FServer.port())
                                    : QStringLiteral("/sms/frame.do");
    return HtmlPage(
        QStringLiteral("문자보내기 < 생각대로 이루어지는 세상"),
        QStringLiteral(
            "<img src=\"/twd/img/mypage/h1_sms_send.png\">"
            "<iframe name=\"ifr_body\" id=\"ifr_body\" src=\"%1\" width=\"600\" height=\"400\"></iframe>"
            "<script>window.open('http://%2/html/savemsg/popup.html', 'savemsg');%3</script>")
            .arg(frameSource, FServer.hostAndPort(),
                 NoticeAfterLogin ? QStringLiteral("window.open('http://%1/common/popup/popup_notice_pw.html', 'notice');")
                                        .arg(FServer.hostAndPort())
                                  : QString()));
}

MockReply MockSktSite::loginPage() const
{
    // The form has no submit button; chkMainValue() is the page's way to send it.
    return HtmlPage(
        LoginTitle,
        QStringLiteral("<form name=\"loginForm\" method=\"post\" action=\"/loginProcess.do\">"
                       "<input type=\"text\" id=\"login_id\" name=\"login_id\">"
                       "<input type=\"password\" id=\"login_pw\" name=\"login_pw\">"
                       "</form>"
                       "<script>function chkMainValue() { document.loginForm.submit(); }</script>"));
}

MockReply MockSktSite::loginProcess(const RecordedRequest &request)
{
    const Login login{FormValue(request.body, QStringLiteral("login_id")),
                      FormValue(request.body, QStringLiteral("login_pw"))};
    // Recorded before the id is checked, so a refused login is listed too. The password is kept
    // but not compared, and no session starts here: the cookie comes after the security text.
    Logins.append(login);
    if (login.id != UserId)
        return HtmlPage(LoginTitle, QStringLiteral("<p>등록되지 않은 아이디입니다.</p>"));
    return securityPage(QString());
}

MockReply MockSktSite::securityPage(const QString &notice) const
{
    // The notice pop-up comes with the first showing of the page only.
    const QString popup =
        notice.isEmpty()
            ? QStringLiteral(
                  "<script>window.open('http://%1/common/popup/popup_notice_pw.html', 'notice');</script>")
                  .arg(FServer.hostAndPort())
            : QString();
    // The tall blocks above and below the form push the input field out of the first view, so a
    // client has to scroll to it.
    return HtmlPage(LoginTitle,
                    QStringLiteral("<p>%1</p><div style=\"height:2000px\">보안문자</div>"
                                   "<form name=\"securityForm\" method=\"post\" action=\"/security.do\">"
                                   "<input type=\"text\" id=\"security\" name=\"security\">"
                                   "</form><div style=\"height:2000px\">고객센터</div>%2")
                        .arg(notice, popup));
}

MockReply MockSktSite::securityProcess(const RecordedRequest &request)
{
    // A wrong text brings the page back with a non-empty notice, which also keeps the pop-up from
    // opening again. No cookie is set on this way.
    if (FormValue(request.body, QStringLiteral("security")) != SecurityText)
        return securityPage(QStringLiteral("보안문자가 틀렸습니다."));
    const QByteArray cookie = "hvsess=" + QByteArray::number(FGeneration) + "; Path=/";
    if (NothingAfterLogin)
        return Redirect(QStringLiteral("/maintenance.do"), cookie);
    return Redirect(startPath(), cookie);
}

MockReply MockSktSite::messageFrame() const
{
    // The names run from trList_pnum_1 to trList_pnum_10, the same range sendmsg_click() walks; it
    // leaves out the empty fields.
    QString recipients;
    for (int i = 1; i <= 10; ++i)
        recipients += QStringLiteral("<input type=\"text\" name=\"trList_pnum_%1\">").arg(i);
    // The single arg() calls fill %1 and %2 in turn, and the last call fills %3 and %4 in one
    // pass. The request in sendmsg_click() is synchronous, so the result box appears after the
    // server has taken the message. The free count is the one at the time the page was built; a
    // loaded frame shows the new count after a reload.
    return HtmlPage(
        QStringLiteral("문자"),
        QStringLiteral(
            "<input type=\"text\" id=\"userMdn\" value=\"%1\">"
            "<span id=\"gFreeCnt\">%2</span>"
            "<div id=\"txMessage\"></div>%3"
            "<div id=\"result\" style=\"display:none\">"
            "<a class=\"org_btnBig w40 btn_ok\" href=\"#\" onclick=\"confirmSent(); return false;\">확인</a>"
            "</div>"
            "<script>"
            "function $(selector) {"
            "  var e = document.getElementById(selector.substring(1));"
            "  return { htmlarea: function (command, html) {"
            "    if (command === 'pasteHTML') e.innerHTML += html; } };"
            "}"
            "function sendmsg_click() {"
            "  var numbers = [];"
            "  for (var i = 1; i <= 10; i++) {"
            "    var v = document.getElementsByName('trList_pnum_' + i)[0].value;"
            "    if (v) numbers.push(v);"
            "  }"
            "  var x = new XMLHttpRequest();"
            "  x.open('POST', '/sms/send.do', false);"
            "  x.setRequestHeader('Content-Type', 'application/json');"
            "  x.send(JSON.stringify({callback: document.getElementById('userMdn').value, numbers: numbers,"
            "    text: editorText(document.getElementById('txMessage'))}));"
            "  document.getElementById('result').style.display = 'block';"
            "}"
            "%4"
            "function confirmSent() {"
            "  var x = new XMLHttpRequest(); x.open('GET', '/sms/ok.do', false); x.send();"
            "}"
            "</script>")
            .arg(OwnNumber)
            .arg(FreeCount)
            .arg(recipients, EditorTextScript()));
}

MockReply MockSktSite::send(const RecordedRequest &request)
{
    // A body that is not a JSON object gives an empty object here, so it is recorded as a message
    // without callback, numbers or text and costs nothing.
    const QJsonObject o = QJsonDocument::fromJson(request.body).object();
    Sent sent;
    sent.callback = o.value(QStringLiteral("callback")).toString();
    for (const QJsonValue &n : o.value(QStringLiteral("numbers")).toArray())
        sent.numbers.append(n.toString());
    sent.text = o.value(QStringLiteral("text")).toString();
    Messages.append(sent);
    // One message to three numbers costs three: 150 becomes 147.
    FreeCount -= sent.numbers.size();
    return MockReply::ok("sent");
}

} // namespace hv::test
