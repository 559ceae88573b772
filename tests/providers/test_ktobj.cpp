// The KT olleh sessions in the real browser engine against the local KT sites: the id and
// password typed as key strokes, the security text (submitted by the test in place of the user),
// the count with its re-reads, a send recorded exactly, and the failure table.
#include "app/messagebox.h"
#include "app/services.h"
#include "mockktsite.h"
#include "providers/browser.h"
#include "providers/common.h"
#include "providers/ktobj.h"
#include "providers/sktobj.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

using namespace hv::providers;

namespace {

TSMSTiming quick()
{
    TSMSTiming t;
    t.TypeKeyMs = 40;
    t.TypeMonitorMs = 20;
    t.PollMs = 200;
    t.RetryReadMs = 200;
    t.KtCaptchaTicks = 100;
    t.PollTicks = 60;
    t.PostSendMs = 200;
    t.PopupTicks = 30;
    t.OffAlertMs = 100;
    t.OffAlertPasses = 50;
    t.LoginLimitMs = 15000;
    t.AlertWatchMs = 50;
    return t;
}

// Upper bound in milliseconds for one QTRY wait, which returns as soon as its condition holds. It
// is longer than LoginLimitMs, so a login that hits its own limit can still report that before the
// test gives up.
constexpr int Wait = 20000;

// Reads a form field of the loaded page. The single arg() call fills both places marked %1, and a
// missing element yields null instead of a script error.
QString pageValue(IBrowserWindow *window, const QString &id)
{
    const TScriptResult r = window->RunScript(
        QStringLiteral("document.getElementById(%1) ? document.getElementById(%1).value : null")
            .arg(JsLiteral(id)),
        false);
    return r.value.toString();
}

} // namespace

// One mock site and one browser host serve all tests. Each test sets the site's flags before
// connecting, and cleanup() has to leave the host without windows for the next test.
class TestKtObj : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loginTypesKeysAndReadsCount_data();
    void loginTypesKeysAndReadsCount();
    void sendArrivesExactly_data();
    void sendArrivesExactly();
    void internetSessionWorksInItsFrame();
    void zeroCountIsReadAgain_data();
    void zeroCountIsReadAgain();
    void failures_data();
    void failures();

private:
    void submitCaptcha(TSMSObj &kt, const QString &text);
    void connectReady(TKTObj &kt);

    hv::test::MockKtSite FSite;
    // Created in initTestCase() once the services are set. It is declared after FSite, so it is
    // destroyed first, while the servers its pages talk to still exist.
    std::unique_ptr<hv::browser::TBrowserHost> FHost;
};

// The order matters: the site must be listening before its addresses can be read, and the services
// must point to it before the browser host or a session is created.
void TestKtObj::initTestCase()
{
    QVERIFY(FSite.start());
    hv::Services s = hv::Services::builtIn();
    s.KtLoginHost = FSite.login().hostAndPort();
    // Portal, zone and message hosts share one server while the login has its own, so a search
    // through the recorded requests has to cover both.
    s.KtPortalHost = s.KtZoneHost = s.KtMobileMmsHost = s.KtZoneMmsHost = FSite.web().hostAndPort();
    // The .invalid domain is reserved and never resolves, so nothing under this name can reach a
    // real host.
    s.KtPortalDomain = QStringLiteral("olleh.invalid");
    s.TrustedCertificateFile = hv::test::MockServer::caCertificatePath();
    hv::SetServices(s);
    FHost = std::make_unique<hv::browser::TBrowserHost>(5000);
}

// The site outlives each test, so its flags, password and recorded messages are put back here;
// otherwise one test's failure mode would carry over into the next.
void TestKtObj::init()
{
    FSite.reset();
    hv::MessageBox::reset();
    hv::MessageBox::setNeverShow(true);
}

// Open page dialogs are answered first, because each holds an event loop of its own that the
// window would have to leave before closing. The last wait makes sure that no window reaches the
// next test.
void TestKtObj::cleanup()
{
    while (FHost->AnswerDialog(hv::browser::PageMessageCaption))
        QTest::qWait(50);
    for (IBrowserWindow *window : FHost->Windows())
        window->Quit();
    QTRY_VERIFY(FHost->Windows().isEmpty());
}

// Stands in for the user: fills in the security text and submits its form. form.submit() sends the
// form without raising the page's submit event. The closing true gives the script a plain result,
// so ok reflects whether it ran.
void TestKtObj::submitCaptcha(TSMSObj &kt, const QString &text)
{
    QVERIFY(kt.Browser());
    const TScriptResult r =
        kt.Browser()->RunScript(QStringLiteral("document.getElementById('captcha').value = %1; "
                                               "document.getElementById('captcha').form.submit(); true")
                                    .arg(JsLiteral(text)),
                                false);
    QVERIFY2(r.ok, qPrintable(r.error));
}

// Brings a session to Ready with its first count reported. With AlwaysLoggedIn the security text
// is skipped. The alarm spy is local, so a caller that counts later alarms sets up its own spy
// afterwards.
void TestKtObj::connectReady(TKTObj &kt)
{
    QSignalSpy alarms(&kt, &TSMSObj::OnAlarm);
    kt.Connect(FSite.UserId, FSite.Password);
    if (!FSite.AlwaysLoggedIn) {
        QTRY_COMPARE_WITH_TIMEOUT(kt.State(), TSMSState::Authenticating, Wait);
        submitCaptcha(kt, FSite.Captcha);
    }
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(kt.State(), TSMSState::Ready);
}

void TestKtObj::loginTypesKeysAndReadsCount_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("passwordChange");
    QTest::newRow("shifted and plain keys") << QStringLiteral("Pa$s-w0rd") << false;
    // These characters have a meaning in script strings or markup, so any step that pasted the
    // password into code unescaped would change it.
    QTest::newRow("quotes, backslash, brackets") << QStringLiteral("q'\"\\[]{}<>?~`") << false;
    QTest::newRow("password-change notice first") << QStringLiteral("Pa$s-w0rd") << true;
}

void TestKtObj::loginTypesKeysAndReadsCount()
{
    QFETCH(QString, password);
    QFETCH(bool, passwordChange);
    FSite.Password = password;
    FSite.PasswordChange = passwordChange;
    TKTMobile kt(FHost.get(), quick());
    QSignalSpy alarms(&kt, &TSMSObj::OnAlarm);
    QSignalSpy errors(&kt, &TSMSObj::OnError);
    QSignalSpy statuses(&kt, &TSMSObj::OnStatus);
    kt.Connect(FSite.UserId, password);
    QCOMPARE(kt.State(), TSMSState::Login);

    QTRY_COMPARE_WITH_TIMEOUT(kt.State(), TSMSState::Authenticating, Wait);
    // Both fields hold exactly what was typed key by key; the user is asked for the security text.
    QCOMPARE(pageValue(kt.Browser(), QStringLiteral("userId")), FSite.UserId);
    QCOMPARE(pageValue(kt.Browser(), QStringLiteral("password1")), password);
    QCOMPARE(hv::MessageBox::lastText(), SktSecurityTextNotice);
    QCOMPARE(hv::MessageBox::lastCaption(), SktNoticeCaption);
    QVERIFY(kt.Browser()->Visible());

    submitCaptcha(kt, FSite.Captcha);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), 99);
    QCOMPARE(kt.iAvailable(), 99);
    QCOMPARE(kt.SendPhoneNum(), FSite.OwnNumber);
    QCOMPARE(kt.State(), TSMSState::Ready);
    QVERIFY(!kt.Browser()->Visible());
    QVERIFY(errors.isEmpty());
    QCOMPARE(FSite.Logins.size(), 1);
    QCOMPARE(FSite.Logins.first().id, FSite.UserId);
    QCOMPARE(FSite.Logins.first().password, password);
    QCOMPARE(FSite.Logins.first().captcha, FSite.Captcha);
    // The password travels in the form body only, and shows in no status text.
    for (const auto *server : {&FSite.login(), &FSite.web()})
        for (const auto &request : server->requests())
            QVERIFY(!request.query.contains(QStringLiteral("w0rd")) &&
                    !request.path.contains(QStringLiteral("w0rd")));
    bool waited = false;
    for (const auto &status : statuses) {
        QVERIFY(!status.at(1).toString().contains(password));
        waited |= status.at(1).toString() ==
                  QStringLiteral("KT 올레 모바일: 'ktuser' 보안문자 입력 대기중입니다...");
    }
    QVERIFY(waited);
    QCOMPARE(statuses.last().at(1).toString(), QString());
    // The login's waits end with the report.
    QTRY_COMPARE_WITH_TIMEOUT(kt.RunningPolls(), 0, Wait);
    QCOMPARE(alarms.size(), 1);
}

void TestKtObj::sendArrivesExactly_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("plain Korean") << QStringLiteral("안녕하세요 오늘 회의는 3시입니다")
                                  << QStringList{"01011112222"};
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("it's \"quoted\" \\ back\\slash \\' \\\" '); alert(1); //")
        << QStringList{"01011112222", "0212345678"};
    QTest::newRow("line breaks") << QStringLiteral("첫줄\r\n둘째줄\n셋째\r끝") << QStringList{"01033334444"};
    QTest::newRow("markup typed on several lines")
        << QStringLiteral("<b>굵게</b>\n&lt; 둘째 <br> 줄\n\n끝") << QStringList{"01033334444"};
    QTest::newRow("markup and script")
        << QStringLiteral(
               "<b>굵게</b> <img src=x onerror=\"parent.document.title='hacked'\"> </script> &amp;")
        << QStringList{"01055556666"};
}

void TestKtObj::sendArrivesExactly()
{
    QFETCH(QString, message);
    QFETCH(QStringList, numbers);
    FSite.AlwaysLoggedIn = true;
    TKTMobile kt(FHost.get(), quick());
    connectReady(kt);
    QSignalSpy alarms(&kt, &TSMSObj::OnAlarm);
    kt.Send(numbers, message);
    QCOMPARE(kt.State(), TSMSState::Sending);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), 99);
    QCOMPARE(FSite.Messages.size(), 1);
    // The editor takes HTML: each line break arrives as one, whatever its form.
    QCOMPARE(FSite.Messages.first().text, QString(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
    QCOMPARE(FSite.Messages.first().numbers, numbers);
    QCOMPARE(FSite.Messages.first().sender, FSite.OwnNumber);
    QVERIFY(!kt.Browser());
    // The page after the send goes too.
    QTRY_VERIFY_WITH_TIMEOUT(FHost->Windows().isEmpty(), Wait);
    QVERIFY(!FSite.web().requestsTo(QStringLiteral("/MustOllehWeb/msgSend/popup/blank.asp")).isEmpty());
    QVERIFY(kt.TakeSent());
    QCOMPARE(kt.State(), TSMSState::Ready);
}

void TestKtObj::internetSessionWorksInItsFrame()
{
    FSite.AlwaysLoggedIn = true;
    TKTObj kt(FHost.get(), quick());
    QCOMPARE(kt.DisplayName(), QStringLiteral("KT 올레 인터넷"));
    connectReady(kt);
    QCOMPARE(kt.iAvailable(), 99);
    QCOMPARE(kt.SendPhoneNum(), FSite.OwnNumber);
    QCOMPARE(kt.Browser()->LocationUrl(), TKTObj::ZoneHomeUrl());
    QSignalSpy alarms(&kt, &TSMSObj::OnAlarm);
    kt.Send({"01012341234", "01043214321"}, QStringLiteral("프레임 안에서 \"보냄\"\r\n끝"));
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(FSite.Messages.size(), 1);
    QCOMPARE(FSite.Messages.first().text, QStringLiteral("프레임 안에서 \"보냄\"\n끝"));
    QCOMPARE(FSite.Messages.first().numbers, (QStringList{"01012341234", "01043214321"}));
    QTRY_VERIFY_WITH_TIMEOUT(FHost->Windows().isEmpty(), Wait);
    QVERIFY(!FSite.web().requestsTo(QStringLiteral("/MustOllehWeb/msgZone/send/sendAfter.asp")).isEmpty());
}

void TestKtObj::zeroCountIsReadAgain_data()
{
    QTest::addColumn<bool>("throughLogin");
    QTest::addColumn<int>("later");
    QTest::newRow("stays zero, portal logged in") << false << 0;
    QTest::newRow("stays zero, after the login") << true << 0;
    QTest::newRow("count shows up on a re-read") << false << 7;
}

void TestKtObj::zeroCountIsReadAgain()
{
    QFETCH(bool, throughLogin);
    QFETCH(int, later);
    FSite.FreeCount = 0;
    FSite.AlwaysLoggedIn = !throughLogin;
    TKTMobile kt(FHost.get(), quick());
    QSignalSpy alarms(&kt, &TSMSObj::OnAlarm);
    QSignalSpy errors(&kt, &TSMSObj::OnError);
    kt.Connect(FSite.UserId, FSite.Password);
    if (throughLogin) {
        QTRY_COMPARE_WITH_TIMEOUT(kt.State(), TSMSState::Authenticating, Wait);
        submitCaptcha(kt, FSite.Captcha);
    }
    // The first reading found 0 and reports nothing yet.
    QTRY_COMPARE_WITH_TIMEOUT(kt.State(), TSMSState::Ready, Wait);
    QVERIFY(alarms.isEmpty());
    if (later) {
        QVERIFY(
            kt.Browser()
                ->RunScript(
                    QStringLiteral("document.getElementById('_freeSMS').innerHTML = '%1'; true").arg(later),
                    false)
                .ok);
    }
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), later);
    QCOMPARE(kt.iAvailable(), later);
    // The readings end with the report.
    QTRY_COMPARE_WITH_TIMEOUT(kt.RunningPolls(), 0, Wait);
    QCOMPARE(alarms.size(), 1);
    QVERIFY(errors.isEmpty());
}

void TestKtObj::failures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("error");
    const QString cancelled = QStringLiteral("KT 올레 모바일: 'ktuser' 접속이 취소되었습니다.");
    const QString failed = QStringLiteral("오류가 발생하여 더이상 진행할 수 없습니다.");
    const int f = int(TSMSState::Failed);
    QTest::newRow("alert during the security-text wait")
        << "captcha" << f
        << QStringLiteral("잘못된 아이디(ktuser)/비밀번호 또는 잘못된 보안문자 입력입니다!");
    QTest::newRow("alert during the authentication poll")
        << "alertLater" << f << QStringLiteral("잘못된 아이디(ktuser) 또는 비밀번호입니다!");
    QTest::newRow("login page without a count")
        << "wrongIdPage" << f << QStringLiteral("잘못된 아이디(ktuser) 또는 비밀번호입니다!");
    QTest::newRow("error page") << "errorPage" << f << QStringLiteral("페이지에 접속할 수 없습니다");
    QTest::newRow("service conditions")
        << "guide" << f
        << QStringLiteral("KT 올레 인터넷 회선 이용 고객 또는 \r\nSuper Star, Royal Star 고객만이 이용가능한 "
                          "서비스입니다.");
    QTest::newRow("not a member")
        << "notMember" << f
        << QStringLiteral("KT 올레 휴대폰 핸드폰 인증을 받은 KT 정회원만이 이용가능한 서비스입니다.");
    QTest::newRow("closed browser") << "close" << int(TSMSState::Idle) << cancelled;
    QTest::newRow("exhausted security-text wait") << "exhaust" << int(TSMSState::Idle) << cancelled;
    QTest::newRow("message page never shows a count")
        << "noCount" << f << failed + QStringLiteral("\r\n(메시지 페이지가 열리지 않습니다.)");
    QTest::newRow("identity verification before the send")
        << "identity" << f << QStringLiteral("'KT 올레 모바일 본인인증'이 필요합니다.");
    QTest::newRow("no pre-send pop-up")
        << "noPopup" << f << failed + QStringLiteral("\r\n(발송 확인 창이 열리지 않습니다.)");
    // The engine's reason follows the text of these.
    QTest::newRow("site stopped before the send")
        << "stoppedBeforeSend" << f << SendFailedText + QStringLiteral("\r\n(");
    QTest::newRow("host refuses") << "refused" << f << PageUnreachableText + QStringLiteral("\r\n(");
    QTest::newRow("host does not answer")
        << "stalled" << f << failed + QStringLiteral("\r\n(로그인 페이지가 열리지 않습니다.)");
}

void TestKtObj::failures()
{
    QFETCH(QString, mode);
    QFETCH(int, state);
    QFETCH(QString, error);
    FSite.ErrorPage = mode == QLatin1String("errorPage");
    FSite.Guide = mode == QLatin1String("guide");
    FSite.NotMember = mode == QLatin1String("notMember");
    FSite.WrongIdPage = mode == QLatin1String("wrongIdPage");
    FSite.AlertLater = mode == QLatin1String("alertLater");
    FSite.NoCount = mode == QLatin1String("noCount");
    FSite.IdentityCheck = mode == QLatin1String("identity");
    FSite.NoPopup = mode == QLatin1String("noPopup");
    const bool stoppedBeforeSend = mode == QLatin1String("stoppedBeforeSend");
    const bool sending = FSite.IdentityCheck || FSite.NoPopup || stoppedBeforeSend;
    const bool unreachable = mode == QLatin1String("refused") || mode == QLatin1String("stalled");
    if (mode == QLatin1String("refused"))
        FSite.login().stop();
    FSite.login().Stalled = mode == QLatin1String("stalled");
    TSMSTiming timing = quick();
    if (mode == QLatin1String("stalled"))
        timing.LoginLimitMs = 1500;
    if (mode == QLatin1String("exhaust"))
        timing.KtCaptchaTicks = 3;
    if (mode == QLatin1String("noCount"))
        timing.PollTicks = 4;
    if (FSite.NoPopup || stoppedBeforeSend)
        timing.PopupTicks = 3;
    TKTMobile kt(FHost.get(), timing);
    QSignalSpy errors(&kt, &TSMSObj::OnError);
    QSignalSpy alarms(&kt, &TSMSObj::OnAlarm);
    if (sending) {
        FSite.AlwaysLoggedIn = true;
        connectReady(kt);
        alarms.clear();
        if (stoppedBeforeSend)
            FSite.web().stop();
        kt.Send({"01011112222"}, QStringLiteral("문자"));
    } else {
        kt.Connect(FSite.UserId, FSite.Password);
        if (!unreachable) {
            QTRY_COMPARE_WITH_TIMEOUT(kt.State(), TSMSState::Authenticating, Wait);
            if (mode == QLatin1String("close"))
                static_cast<hv::browser::TBrowserWindow *>(kt.Browser())->View()->close();
            else if (mode != QLatin1String("exhaust"))
                submitCaptcha(kt, mode == QLatin1String("captcha") ? QStringLiteral("WRONG") : FSite.Captcha);
        }
    }
    // A page alert holds its own event loop until it is answered: the one of the security-text
    // wait is looked at and answered from inside it, as the user would. Whatever happened, the
    // user answers an alert that stayed open for long, so the test never waits without end.
    bool alertStayed = false;
    bool answeredUnreported = false;
    QElapsedTimer alertOpen;
    QTimer user;
    user.setInterval(50);
    connect(&user, &QTimer::timeout, [&] {
        if (!FHost->DialogOpen(hv::browser::PageMessageCaption)) {
            alertOpen.invalidate();
            return;
        }
        if (!alertOpen.isValid())
            alertOpen.start();
        if (errors.isEmpty() && alertOpen.elapsed() < 5000)
            return;
        alertStayed = !errors.isEmpty();
        answeredUnreported |= errors.isEmpty();
        FHost->AnswerDialog(hv::browser::PageMessageCaption);
    });
    user.start();
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, Wait);
    QVERIFY(!answeredUnreported); // the session found the alert itself
    const QString reported = errors.first().at(1).toString();
    if (error.endsWith(QStringLiteral("\r\n(")))
        QVERIFY2(reported.startsWith(error) && reported.size() > error.size() + 1, qPrintable(reported));
    else
        QCOMPARE(reported, error);
    QCOMPARE(int(kt.State()), state);
    QVERIFY(alarms.isEmpty());
    if (state == int(TSMSState::Failed)) {
        QVERIFY(kt.Browser());
        QVERIFY(kt.Browser()->Visible());
    } else {
        QVERIFY(!kt.Browser());
    }
    if (sending)
        QVERIFY(FSite.Messages.isEmpty());
    // The alert of the security-text wait stays for the user; the poll's is answered.
    QCOMPARE(alertStayed, mode == QLatin1String("captcha"));
    QTRY_COMPARE_WITH_TIMEOUT(kt.RunningPolls(), 0, Wait);
    QCOMPARE(errors.size(), 1);
}

QTEST_MAIN(TestKtObj)
#include "test_ktobj.moc"
