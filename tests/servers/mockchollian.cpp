#include "mockchollian.h"

#include "mockpages.h"

namespace hv::test {

// The handlers keep a pointer to this object, so it must stay in place while the server runs. They
// are registered before the server starts, so no request can come too early.
bool MockChollianSite::start()
{
    MockServer &s = FServer;
    s.route(QStringLiteral("/mjoy/cholon/mobile2.php"),
            [this](const RecordedRequest &r) { return startPage(r); });
    s.route(QStringLiteral("/mjoy/cholon/login.php"),
            [this](const RecordedRequest &r) { return loginProcess(r); });
    s.route(QStringLiteral("/mjoy/sms/send.php"), [this](const RecordedRequest &r) { return send(r); });
    // The third argument of open() is false: the request is synchronous, so the answer is recorded
    // before the window closes.
    s.route(QStringLiteral("/mjoy/sms/confirm.php"), [](const RecordedRequest &) {
        return HtmlPage(
            QStringLiteral("발송 확인"),
            QStringLiteral("<p>발송되었습니다.</p><script>function closePop(answer) {"
                           " var x = new XMLHttpRequest();"
                           " x.open('GET', '/mjoy/sms/closed.php?answer=' + answer, false); x.send();"
                           " window.close(); }</script>"));
    });
    s.route(QStringLiteral("/mjoy/sms/closed.php"), [this](const RecordedRequest &r) {
        PopupAnswers.append(r.queryValue(QStringLiteral("answer")));
        return MockReply::ok("closed");
    });
    s.route(QStringLiteral("/favicon.ico"), MockReply::error(404));
    return s.start(true);
}

void MockChollianSite::reset()
{
    ++FGeneration;
    AlwaysLoggedIn = IdentityTheftOnce = PasswordChangeOnce = LowerCaseId = NoConfirmPopup = false;
    OnWrongLogin = nullptr;
    FreeCount = 20;
    Logins.clear();
    Messages.clear();
    PopupAnswers.clear();
    FServer.clearRequests();
    FServer.clearTrouble();
}

MockReply MockChollianSite::startPage(const RecordedRequest &request)
{
    if (!AlwaysLoggedIn && !HasCookie(request, "cholsess", QByteArray::number(FGeneration)))
        return loginPage();
    // With both notices set, the visits give the theft notice, a new login, the password notice
    // and then the message page.
    if (IdentityTheftOnce) {
        IdentityTheftOnce = false;
        // The notice ends the session: the next visit logs in again.
        ++FGeneration;
        return HtmlPage(QStringLiteral("천리안 SMS"), QStringLiteral("<p>개인정보도용 피해 예방 안내</p>"));
    }
    if (PasswordChangeOnce) {
        PasswordChangeOnce = false;
        return HtmlPage(QStringLiteral("천리안 SMS"), QStringLiteral("<p>비밀번호 변경 안내</p>"));
    }
    return messagePage();
}

MockReply MockChollianSite::loginPage() const
{
    return HtmlPage(
        QStringLiteral("천리안 SMS 로그인"),
        QStringLiteral("<form name=\"loginForm\" method=\"post\" action=\"/mjoy/cholon/login.php\">"
                       "<input type=\"text\" name=\"username\">"
                       "<input type=\"password\" name=\"passwd\">"
                       "</form>"
                       "<script>function ExecuteSubmit() { document.loginForm.submit(); }</script>"));
}

// addRecv1() takes one number from the field and empties it, so two calls give a recvList like
// "0101,0102". The form posts into the hidden frame, which keeps this page open.
MockReply MockChollianSite::messagePage() const
{
    return HtmlPage(
        QStringLiteral("천리안 SMS"),
        QStringLiteral(
            "<p><b>%1</b>님 환영합니다</p>"
            "<form name=\"sendForm\" method=\"post\" action=\"/mjoy/sms/send.php\" target=\"sendResult\">"
            "<input type=\"text\" name=\"remainFree\" value=\"%2\">"
            "<input type=\"text\" name=\"phone\" value=\"%3\">"
            "<textarea name=\"msg\"></textarea>"
            "<input type=\"text\" name=\"recv_temp\">"
            "<input type=\"hidden\" name=\"recvList\">"
            "</form>"
            "<iframe name=\"sendResult\" style=\"display:none\"></iframe>"
            "<script>"
            "var recv = [];"
            "function addRecv1() {"
            "  var e = document.getElementsByName('recv_temp')[0];"
            "  if (e.value) recv.push(e.value);"
            "  e.value = '';"
            "}"
            "function sendMsg(a, b, c) {"
            "  document.getElementsByName('recvList')[0].value = recv.join(',');"
            "  document.sendForm.submit();"
            "  if (!%4) window.open('/mjoy/sms/confirm.php', 'confirm');"
            "}"
            "</script>")
            .arg(LowerCaseId ? UserId.toLower() : UserId.toUpper())
            .arg(FreeCount)
            .arg(OwnNumber, NoConfirmPopup ? QStringLiteral("true") : QStringLiteral("false")));
}

MockReply MockChollianSite::loginProcess(const RecordedRequest &request)
{
    const Login login{FormValue(request.body, QStringLiteral("username")),
                      FormValue(request.body, QStringLiteral("passwd"))};
    // Recorded before the check, so refused logins are listed too.
    Logins.append(login);
    if (login.id != UserId || login.password != Password) {
        if (OnWrongLogin) {
            OnWrongLogin();
            return HtmlPage(QStringLiteral("천리안 SMS"), QStringLiteral("<p>처리중입니다.</p>"));
        }
        return loginPage();
    }
    return Redirect(QStringLiteral("/mjoy/cholon/mobile2.php"),
                    "cholsess=" + QByteArray::number(FGeneration) + "; Path=/");
}

MockReply MockChollianSite::send(const RecordedRequest &request)
{
    Sent sent;
    sent.callback = FormValue(request.body, QStringLiteral("phone"));
    // Empty parts are dropped, so an empty list counts as no receivers, and two numbers take a
    // count of 20 down to 18.
    sent.numbers = FormValue(request.body, QStringLiteral("recvList")).split(u',', Qt::SkipEmptyParts);
    sent.text = FormValue(request.body, QStringLiteral("msg"));
    Messages.append(sent);
    FreeCount -= sent.numbers.size();
    return MockReply::ok("sent");
}

} // namespace hv::test
