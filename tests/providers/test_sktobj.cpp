// The SK Telecom session in the real browser engine against the local carrier site: connect, the
// security text (typed by the test in place of the user), the count, a send recorded exactly, and
// every way a connection fails.
#include "app/messagebox.h"
#include "app/services.h"
#include "mocksktsite.h"
#include "providers/browser.h"
#include "providers/common.h"
#include "providers/offAlert.h"
#include "providers/removeAlert.h"
#include "providers/sktobj.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

using namespace hv::providers;

namespace {

// Short intervals keep the tests quick, and each limit must still run out within Wait: 60 ticks of
// 150 ms are 9 s, 50 passes of 100 ms are 5 s, and the login limit is 8 s.
TSMSTiming quick()
{
    TSMSTiming t;
    t.CaptchaFirstMs = 100;
    t.CaptchaMs = 150;
    t.CaptchaTicks = 60;
    t.PostSendMs = 200;
    t.OffAlertMs = 100;
    t.OffAlertPasses = 50;
    t.LoginLimitMs = 8000;
    return t;
}

// Waits up to 20 s: the engine starts its processes on the first page.
constexpr int Wait = 20000;

} // namespace

class TestSktObj : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loginReadsCountAndClosesPopups();
    void firstWaitTickScrollsOnlyAnUntouchedPage_data();
    void firstWaitTickScrollsOnlyAnUntouchedPage();
    void sendArrivesExactly_data();
    void sendArrivesExactly();
    void failures_data();
    void failures();
    void failureHandlerConnectsAgain();
    void sendCountsOnlyWithItsResult_data();
    void sendCountsOnlyWithItsResult();
    void zeroCountIsReported();
    void noticeAfterALateLoginIsClosed();
    void frameMissingAfterAnEarlierWait();
    void certificateOfAnotherAuthorityIsRefused();
    void pageAlertsAndPopupAllowList();
    void typedTextArrivesAsKeyStrokes();

private:
    void typeSecurityText(TSKTObj &skt, const QString &text);
    void connectReady(TSKTObj &skt);
    void closeAll(hv::browser::TBrowserHost &host);

    hv::test::MockSktSite FSite;
    std::unique_ptr<hv::browser::TBrowserHost> FHost;
};

// The order matters: the server must run before its port can be put into the services, and the
// services must be set before the host is made, because the host takes its certificate setting
// then.
void TestSktObj::initTestCase()
{
    QVERIFY(FSite.start());
    hv::Services s = hv::Services::builtIn();
    s.SktPortalHost = FSite.hostAndPort();
    s.SktMessageHost = FSite.hostAndPort();
    // The domain carries no port, unlike the two hosts: the session builds its pop-up pattern from
    // it, here *.127.0.0.1.
    s.SktDomain = QStringLiteral("127.0.0.1");
    s.TrustedCertificateFile = hv::test::MockServer::caCertificatePath();
    hv::SetServices(s);
    FHost = std::make_unique<hv::browser::TBrowserHost>(5000);
}

void TestSktObj::init()
{
    FSite.reset();
    hv::MessageBox::reset();
    // Nobody is there to close a box; the text is still recorded, and lastText() gives it to the
    // tests.
    hv::MessageBox::setNeverShow(true);
}

void TestSktObj::cleanup()
{
    closeAll(*FHost);
}

void TestSktObj::closeAll(hv::browser::TBrowserHost &host)
{
    for (IBrowserWindow *window : host.Windows())
        window->Quit();
    QTRY_VERIFY(host.Windows().isEmpty());
}

// Runs a script until the page has the field, then fills it in and submits the form. A check that
// fails here leaves only this helper; the calling test goes on to its next line.
void TestSktObj::typeSecurityText(TSKTObj &skt, const QString &text)
{
    // As a person would: once the security page shows its field.
    QVERIFY(skt.Browser());
    // The macro below evaluates its expression repeatedly, so the script must do nothing while the
    // field is missing. JsLiteral supplies the quotes around the text, hence the bare %1.
    const QString script =
        QStringLiteral("var e = document.getElementById('security'); if (e) { e.value = %1; "
                       "e.form.submit(); } !!e")
            .arg(JsLiteral(text));
    QTRY_VERIFY_WITH_TIMEOUT(skt.Browser() && skt.Browser()->RunScript(script, false).value.toBool(), Wait);
}

// Brings a session to Ready and waits for the alarm that ends the connection. With AlwaysLoggedIn
// the site asks for neither login nor security text, so that step is left out.
void TestSktObj::connectReady(TSKTObj &skt)
{
    QSignalSpy alarms(&skt, &TSMSObj::OnAlarm);
    skt.Connect(FSite.UserId, QStringLiteral("secret"));
    if (!FSite.AlwaysLoggedIn) {
        QTRY_COMPARE_WITH_TIMEOUT(skt.State(), TSMSState::Authenticating, Wait);
        typeSecurityText(skt, FSite.SecurityText);
    }
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(skt.State(), TSMSState::Ready);
}

void TestSktObj::loginReadsCountAndClosesPopups()
{
    TSKTObj skt(FHost.get(), quick());
    QSignalSpy alarms(&skt, &TSMSObj::OnAlarm);
    QSignalSpy errors(&skt, &TSMSObj::OnError);
    QSignalSpy statuses(&skt, &TSMSObj::OnStatus);
    const QString password = QStringLiteral("p'w\"\\<b>한");
    const int made = FHost->WindowsMade();
    skt.Connect(FSite.UserId, password);
    QCOMPARE(skt.State(), TSMSState::Login);

    QTRY_COMPARE_WITH_TIMEOUT(skt.State(), TSMSState::Authenticating, Wait);
    QCOMPARE(hv::MessageBox::lastText(), SktSecurityTextNotice);
    QCOMPARE(hv::MessageBox::lastCaption(), SktNoticeCaption);
    QVERIFY(skt.Browser()->Visible());
    QTRY_COMPARE_WITH_TIMEOUT(FSite.Logins.size(), 1, Wait);
    QCOMPARE(FSite.Logins.first().password, password);
    // The password travels in the form body only, and shows in no status text.
    for (const auto &request : FSite.server().requests())
        QVERIFY(!request.query.contains(QStringLiteral("secret")) &&
                !request.path.contains(QStringLiteral("p'w")));
    // The notice pop-up of the security page opens and is closed again (maybe before it loads).
    QTRY_VERIFY_WITH_TIMEOUT(FHost->WindowsMade() >= made + 2, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(FHost->Windows().size(), 1, Wait);

    // A wrong text keeps the session waiting; the right one brings the message page.
    typeSecurityText(skt, QStringLiteral("WRONG"));
    QTRY_COMPARE_WITH_TIMEOUT(FSite.server().requestsTo(QStringLiteral("/security.do")).size(), 1, Wait);
    QString shown;
    QTRY_VERIFY_WITH_TIMEOUT(skt.Browser() && (BodyHtml(TopDocument(skt.Browser()), shown), true) &&
                                 shown.contains(QStringLiteral("보안문자가 틀렸습니다.")),
                             Wait);
    QCOMPARE(skt.State(), TSMSState::Authenticating);
    typeSecurityText(skt, FSite.SecurityText);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), 150);
    QCOMPARE(skt.iAvailable(), 150);
    QCOMPARE(skt.SendPhoneNum(), QStringLiteral("01012345678"));
    QCOMPARE(skt.State(), TSMSState::Ready);
    QVERIFY(!skt.Browser()->Visible());
    QVERIFY(errors.isEmpty());
    for (const auto &status : statuses)
        QVERIFY(!status.at(1).toString().contains(password));
    QCOMPARE(statuses.last().at(1).toString(), QString());
    // The saved-message pop-up of the message page goes as well.
    QTRY_COMPARE_WITH_TIMEOUT(FHost->Windows().size(), 1, Wait);

    skt.Disconnect();
    QCOMPARE(skt.State(), TSMSState::Idle);
    QVERIFY(!skt.Browser());
    QVERIFY(!skt.TakeSent());
}

void TestSktObj::firstWaitTickScrollsOnlyAnUntouchedPage_data()
{
    // What the user does on the security page before the wait's first tick, and whether the tick
    // then scrolls the page down by half the screen.
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("untouched, field below") << QString() << true;
    QTest::newRow("scrolled by the user") << QStringLiteral("window.scrollTo(0, 300);") << false;
    QTest::newRow("caret in the field")
        << QStringLiteral("document.getElementById('security').focus();") << false;
    QTest::newRow("field in view") << QStringLiteral("document.querySelector('div').style.height = '10px';")
                                   << false;
}

void TestSktObj::firstWaitTickScrollsOnlyAnUntouchedPage()
{
    QFETCH(QString, before);
    QFETCH(bool, scrolls);
    TSMSTiming timing = quick();
    timing.CaptchaFirstMs = 3000; // the user's step comes first
    TSKTObj skt(FHost.get(), timing);
    QSignalSpy statuses(&skt, &TSMSObj::OnStatus);
    skt.Connect(FSite.UserId, QStringLiteral("secret"));
    QTRY_COMPARE_WITH_TIMEOUT(skt.State(), TSMSState::Authenticating, Wait);
    const auto page = [&skt](const QString &script) { return skt.Browser()->RunScript(script, false); };
    QTRY_VERIFY_WITH_TIMEOUT(page(QStringLiteral("document.readyState == 'complete' && "
                                                 "!!document.getElementById('security')"))
                                 .value.toBool(),
                             Wait);
    QVERIFY(page(before + QStringLiteral("true")).ok);
    const int top = page(QStringLiteral("window.scrollY")).value.toInt();
    const int half = page(QStringLiteral("Math.floor(screen.height / 2)")).value.toInt();
    const auto ticked = [&statuses] {
        for (const QList<QVariant> &status : statuses)
            if (status.at(1).toString().contains(QStringLiteral("보안문자 입력 대기중입니다")))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ticked(), Wait);
    QCOMPARE(page(QStringLiteral("window.scrollY")).value.toInt(), scrolls ? top + half : top);
}

void TestSktObj::sendArrivesExactly_data()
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
        << QStringLiteral("<b>굵게</b> <img src=x onerror=\"document.title='hacked'\"> "
                          "</script><script>x()</script> &amp;")
        << QStringList{"01055556666"};
    QTest::newRow("ten recipients") << QStringLiteral("단체")
                                    << QStringList{"01000000001", "01000000002", "01000000003", "01000000004",
                                                   "01000000005", "01000000006", "01000000007", "01000000008",
                                                   "01000000009", "01000000010"};
}

void TestSktObj::sendArrivesExactly()
{
    QFETCH(QString, message);
    QFETCH(QStringList, numbers);
    FSite.AlwaysLoggedIn = true;
    TSKTObj skt(FHost.get(), quick());
    connectReady(skt);
    QSignalSpy alarms(&skt, &TSMSObj::OnAlarm);
    skt.SendFrom(numbers, QStringLiteral("0299998888"), message);
    QCOMPARE(skt.State(), TSMSState::Sending);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), 150); // the count as it stood, not read again
    QCOMPARE(FSite.Messages.size(), 1);
    // The editor takes HTML: each line break arrives as one, whatever its form.
    QCOMPARE(FSite.Messages.first().text, QString(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
    QCOMPARE(FSite.Messages.first().numbers, numbers);
    QCOMPARE(FSite.Messages.first().callback, QStringLiteral("0299998888"));
    QCOMPARE(FSite.OkClicks, 1);
    QVERIFY(!skt.Browser()); // the browser goes with the finished send
    QVERIFY(skt.TakeSent());
    QCOMPARE(skt.State(), TSMSState::Ready);
    QVERIFY(!skt.TakeSent());
}

void TestSktObj::failures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("error");
    const QString cancelled = QStringLiteral("SK 텔레콤: 'hvuser' 접속이 취소되었습니다.");
    const QString failed = QStringLiteral("오류가 발생하여 더이상 진행할 수 없습니다.");
    QTest::newRow("closed browser") << "close"
                                    << "hvuser" << int(TSMSState::Idle) << cancelled;
    QTest::newRow("exhausted wait") << "exhaust"
                                    << "hvuser" << int(TSMSState::Idle) << cancelled;
    QTest::newRow("wrong id") << ""
                              << "nobody" << int(TSMSState::Failed)
                              << QStringLiteral("잘못된 아이디(nobody) 또는 비밀번호입니다!");
    QTest::newRow("verification page") << "verify"
                                       << "hvuser" << int(TSMSState::Failed)
                                       << QStringLiteral("SK텔레콤에서는 월1회 '본인인증'이 필요합니다.");
    QTest::newRow("verification after login")
        << "verifyLater"
        << "hvuser" << int(TSMSState::Failed)
        << QStringLiteral("SK텔레콤에서는 월1회 '본인인증'이 필요합니다.");
    QTest::newRow("unreachable frame") << "frame"
                                       << "hvuser" << int(TSMSState::Failed) << failed;
    QTest::newRow("no login page") << "nologin"
                                   << "hvuser" << int(TSMSState::Failed)
                                   << failed + QStringLiteral("\r\n(로그인 페이지가 열리지 않습니다.)");
    QTest::newRow("nothing after login") << "nothing"
                                         << "hvuser" << int(TSMSState::Failed)
                                         << failed + QStringLiteral("\r\n(메시지 페이지가 열리지 않습니다.)");
    // The engine's reason follows the text of these.
    const QString unreachable = PageUnreachableText + QStringLiteral("\r\n(");
    QTest::newRow("host refuses") << "refused"
                                  << "hvuser" << int(TSMSState::Failed) << unreachable;
    QTest::newRow("redirect to a host that refuses") << "redirect"
                                                     << "hvuser" << int(TSMSState::Failed) << unreachable;
    QTest::newRow("host does not answer")
        << "stalled"
        << "hvuser" << int(TSMSState::Failed) << failed + QStringLiteral("\r\n(로그인 페이지가 열리지 않습니다.)");
    QTest::newRow("landing page without the count")
        << "noCount"
        << "hvuser" << int(TSMSState::Failed) << failed + QStringLiteral("\r\n(남은 문자 수를 읽을 수 없습니다.)");
}

void TestSktObj::failures()
{
    QFETCH(QString, mode);
    QFETCH(QString, id);
    QFETCH(int, state);
    QFETCH(QString, error);
    FSite.Verification = mode == QLatin1String("verify") || mode == QLatin1String("verifyLater");
    FSite.AlwaysLoggedIn = mode == QLatin1String("verify") || mode == QLatin1String("frame");
    FSite.FrameUnreachable = mode == QLatin1String("frame");
    FSite.NoLoginPage = mode == QLatin1String("nologin");
    FSite.NothingAfterLogin = mode == QLatin1String("nothing");
    FSite.server().Stalled = mode == QLatin1String("stalled");
    if (mode == QLatin1String("refused"))
        FSite.server().stop();
    if (mode == QLatin1String("redirect")) {
        // To a port of this machine that nobody listens on.
        hv::test::MockServer gone;
        QVERIFY(gone.start(true));
        FSite.server().RedirectTo = gone.plainBaseUrl() + QStringLiteral("/login.do");
    }
    if (mode == QLatin1String("noCount"))
        FSite.AlwaysLoggedIn = FSite.Frameless = true;
    TSMSTiming timing = quick();
    if (mode == QLatin1String("exhaust") || mode == QLatin1String("nothing"))
        timing.CaptchaTicks = 4;
    if (mode == QLatin1String("nologin") || mode == QLatin1String("stalled") || mode == QLatin1String("noCount"))
        timing.LoginLimitMs = 1500;
    TSKTObj skt(FHost.get(), timing);
    QSignalSpy errors(&skt, &TSMSObj::OnError);
    QSignalSpy alarms(&skt, &TSMSObj::OnAlarm);
    skt.Connect(id, QStringLiteral("secret"));

    if (mode == QLatin1String("close") || mode == QLatin1String("verifyLater") ||
        mode == QLatin1String("nothing")) {
        QTRY_COMPARE_WITH_TIMEOUT(skt.State(), TSMSState::Authenticating, Wait);
        if (mode == QLatin1String("close"))
            static_cast<hv::browser::TBrowserWindow *>(skt.Browser())->View()->close();
        else
            typeSecurityText(skt, FSite.SecurityText);
    }
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, Wait);
    const QString reported = errors.first().at(1).toString();
    if (error.endsWith(QStringLiteral("\r\n(")))
        QVERIFY2(reported.startsWith(error) && reported.size() > error.size() + 1, qPrintable(reported));
    else
        QCOMPARE(reported, error);
    QCOMPARE(int(skt.State()), state);
    QVERIFY(alarms.isEmpty());
    if (state == int(TSMSState::Failed)) {
        QVERIFY(skt.Browser());
        QVERIFY(skt.Browser()->Visible()); // shown to the user
    } else {
        QVERIFY(!skt.Browser());
    }
    // Nothing more arrives afterwards: every wait of the session has ended.
    QTRY_COMPARE_WITH_TIMEOUT(skt.RunningPolls(), 0, Wait);
    QCOMPARE(errors.size(), 1);
}

void TestSktObj::failureHandlerConnectsAgain()
{
    // The failure's handler opens the account window, whose test connect starts a new connection
    // in an event loop of its own while the failed wait's tick is still running under it.
    TSKTObj skt(FHost.get(), quick());
    QSignalSpy alarms(&skt, &TSMSObj::OnAlarm);
    int failures = 0;
    connect(&skt, &TSMSObj::OnError, &skt, [&] {
        if (++failures > 1)
            return;
        QEventLoop window;
        QTimer::singleShot(0, &window, [&] { skt.Connect(FSite.UserId, QStringLiteral("secret")); });
        QTimer watch;
        connect(&watch, &QTimer::timeout, &window, [&] {
            if (skt.State() == TSMSState::Authenticating)
                window.quit();
        });
        watch.start(20);
        QTimer::singleShot(Wait, &window, &QEventLoop::quit);
        window.exec();
    });
    skt.Connect(QStringLiteral("nobody"), QStringLiteral("secret"));
    QTRY_COMPARE_WITH_TIMEOUT(failures, 1, Wait);
    // The new connection goes on once the failed tick has returned.
    QTRY_COMPARE_WITH_TIMEOUT(skt.State(), TSMSState::Authenticating, Wait);
    typeSecurityText(skt, FSite.SecurityText);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(failures, 1);
    QCOMPARE(skt.State(), TSMSState::Ready);
}

void TestSktObj::sendCountsOnlyWithItsResult_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<bool>("sent");
    QTest::newRow("site stopped after the login") << "stopped" << false;
    QTest::newRow("site takes the send and never answers") << "stalled" << false;
    // Slower than a page script may take: the result box shows only once the answer is in.
    QTest::newRow("answer after 3 s") << "slow" << true;
}

void TestSktObj::sendCountsOnlyWithItsResult()
{
    QFETCH(QString, trouble);
    QFETCH(bool, sent);
    FSite.AlwaysLoggedIn = true;
    TSMSTiming timing = quick();
    timing.PopupTicks = 4;
    // Page scripts wait one second at most here, so that a page held by its send shows soon.
    hv::browser::TBrowserHost host(1000);
    TSKTObj skt(&host, timing);
    connectReady(skt);
    QSignalSpy alarms(&skt, &TSMSObj::OnAlarm);
    QSignalSpy errors(&skt, &TSMSObj::OnError);
    int arrivedBeforeAlarm = -1;
    connect(&skt, &TSMSObj::OnAlarm, &skt, [&] { arrivedBeforeAlarm = int(FSite.Messages.size()); });
    if (trouble == QLatin1String("stopped"))
        FSite.server().stop();
    FSite.server().Stalled = trouble == QLatin1String("stalled");
    FSite.server().SlowMs = trouble == QLatin1String("slow") ? 3000 : 0;
    skt.SendFrom({"01011112222"}, QStringLiteral("0299998888"), QStringLiteral("문자"));
    QCOMPARE(skt.State(), TSMSState::Sending);
    constexpr int Long = 60000;
    if (sent) {
        QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Long);
        QCOMPARE(arrivedBeforeAlarm, 1);
        QVERIFY(errors.isEmpty());
        QVERIFY(skt.TakeSent());
        closeAll(host);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, Long);
    QVERIFY2(errors.first().at(1).toString().startsWith(SendFailedText), qPrintable(errors.first().at(1).toString()));
    QVERIFY(alarms.isEmpty());
    QCOMPARE(skt.State(), TSMSState::Failed);
    QVERIFY(!skt.TakeSent());
    QCOMPARE(skt.iAvailable(), 150); // the count stays as read
    QVERIFY(FSite.Messages.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(skt.RunningPolls(), 0, Wait);
    QCOMPARE(errors.size(), 1);
    closeAll(host);
}

void TestSktObj::zeroCountIsReported()
{
    // No free message left: the caller learns it, instead of waiting for a count that never comes.
    FSite.AlwaysLoggedIn = true;
    FSite.FreeCount = 0;
    TSKTObj skt(FHost.get(), quick());
    QSignalSpy alarms(&skt, &TSMSObj::OnAlarm);
    QSignalSpy errors(&skt, &TSMSObj::OnError);
    skt.Connect(FSite.UserId, QStringLiteral("secret"));
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), 0);
    QCOMPARE(skt.State(), TSMSState::Ready);
    QTRY_COMPARE_WITH_TIMEOUT(skt.RunningPolls(), 0, Wait);
    QVERIFY(errors.isEmpty());
}

void TestSktObj::noticeAfterALateLoginIsClosed()
{
    // The user takes longer over the security text than the closer started at the form lasts.
    FSite.NoticeAfterLogin = true;
    TSMSTiming timing = quick();
    timing.OffAlertPasses = 3;
    TSKTObj skt(FHost.get(), timing);
    QSignalSpy alarms(&skt, &TSMSObj::OnAlarm);
    skt.Connect(FSite.UserId, QStringLiteral("secret"));
    QTRY_COMPARE_WITH_TIMEOUT(skt.State(), TSMSState::Authenticating, Wait);
    QTRY_VERIFY_WITH_TIMEOUT(skt.findChildren<TOffAlertThread *>().isEmpty(), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(FHost->Windows().size(), 1, Wait);
    typeSecurityText(skt, FSite.SecurityText);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QTRY_VERIFY_WITH_TIMEOUT(FHost->WindowsMade() >= 4, Wait); // the notice opened again
    QTRY_COMPARE_WITH_TIMEOUT(FHost->Windows().size(), 1, Wait);
}

void TestSktObj::frameMissingAfterAnEarlierWait()
{
    TSKTObj skt(FHost.get(), quick());
    connectReady(skt); // through the security-text wait
    skt.Disconnect();
    FSite.AlwaysLoggedIn = FSite.FrameUnreachable = true;
    QSignalSpy errors(&skt, &TSMSObj::OnError);
    skt.Connect(FSite.UserId, QStringLiteral("secret"));
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, Wait);
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("오류가 발생하여 더이상 진행할 수 없습니다."));
}

void TestSktObj::certificateOfAnotherAuthorityIsRefused()
{
    const QList<QSslCertificate> chain =
        QSslCertificate::fromPath(QStringLiteral(HV_FIXTURES "/../servers/certs/server.pem"), QSsl::Pem);
    const QList<QSslCertificate> ca =
        QSslCertificate::fromPath(hv::test::MockServer::caCertificatePath(), QSsl::Pem);
    const QList<QSslCertificate> other =
        QSslCertificate::fromPath(hv::test::MockServer::otherCaCertificatePath(), QSsl::Pem);
    // fromPath() gives an empty list for a missing file, and with empty lists the checks that
    // expect a refusal would pass for the wrong reason.
    QVERIFY(!chain.isEmpty() && !ca.isEmpty() && !other.isEmpty());
    QVERIFY(hv::browser::ChainEndsInTrusted(chain, QStringLiteral("127.0.0.1"), ca));
    QVERIFY(hv::browser::ChainEndsInTrusted(chain, QStringLiteral("localhost"), ca));
    QVERIFY(!hv::browser::ChainEndsInTrusted(chain, QStringLiteral("127.0.0.1"), other));
    QVERIFY(!hv::browser::ChainEndsInTrusted(chain, QStringLiteral("www.example.com"), ca));
    // A chain that carries the trusted certificate itself proves nothing without its signature.
    QVERIFY(!hv::browser::ChainEndsInTrusted(chain + ca, QStringLiteral("127.0.0.1"), other));
    QVERIFY(!hv::browser::ChainEndsInTrusted(chain, QStringLiteral("127.0.0.1"), {}));

    // In the engine: without the trusted certificate the site's pages do not load.
    hv::Services s = hv::services();
    s.TrustedCertificateFile = hv::test::MockServer::otherCaCertificatePath();
    hv::SetServices(s);
    // The host is made between two changes of the global services, so it takes the other
    // certificate. The setting is put back before the next check, because a failing check returns
    // at once and would leave the wrong certificate to later tests.
    hv::browser::TBrowserHost strict(5000);
    s.TrustedCertificateFile = hv::test::MockServer::caCertificatePath();
    hv::SetServices(s);
    IBrowserWindow *window = strict.CreateWindow();
    QSignalSpy loaded(window, &IBrowserWindow::DocumentComplete);
    window->Navigate(TSKTObj::StartPageUrl());
    // Completion is signalled for a refused page too, so it only marks the end of the wait; the
    // proof is that no request reached the site.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, Wait);
    QVERIFY(FSite.server().requestsTo(QStringLiteral("/normal.do")).isEmpty());
    // cleanup() covers only the windows of FHost, so the window of this host is closed here.
    window->Quit();
}

void TestSktObj::pageAlertsAndPopupAllowList()
{
    // The pop-up is asked for at once and the alert 50 ms later. alert() blocks the script until
    // it is answered, so the title "done" can appear only after the answer.
    FSite.server().route(
        QStringLiteral("/alert.html"),
        hv::test::MockReply::ok("<html><body><script>"
                                "setTimeout(function () { alert('x'); document.title = 'done'; }, 50);"
                                "window.open('/maintenance.do', 'p');"
                                "</script></body></html>",
                                "text/html"));
    // The alert is a dialog of that caption, and the answerer finds and answers it.
    auto *finder = new TFindDialog(FHost.get(), hv::browser::PageMessageCaption, true, 20, 10);
    QSignalSpy found(finder, &TFindDialog::Finished);
    // The host is shared, and a session that connected earlier may have allowed this pattern.
    FHost->DisallowPopups(QStringLiteral("*.127.0.0.1"));
    IBrowserWindow *window = FHost->CreateWindow();
    window->Navigate(FSite.server().baseUrl() + QStringLiteral("/alert.html"));
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, Wait);
    QVERIFY(found.first().at(1).toBool());
    QString caption;
    QTRY_VERIFY_WITH_TIMEOUT(window->ReadCaption(caption) && caption == QLatin1String("done"), Wait);
    // 127.0.0.1 is not on the allow list: the page opened no window.
    QCOMPARE(FHost->Windows().size(), 1);

    FHost->AllowPopups(QStringLiteral("*.127.0.0.1"));
    window->Navigate(FSite.server().baseUrl() + QStringLiteral("/alert.html"));
    QTRY_COMPARE_WITH_TIMEOUT(FHost->Windows().size(), 2, Wait);
    // The second load raises its own alert and the first answerer has finished, so a new one is
    // needed.
    auto *again = new TFindDialog(FHost.get(), hv::browser::PageMessageCaption, true, 20, 10);
    QSignalSpy answered(again, &TFindDialog::Finished);
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, Wait);
}

namespace {
// Types through the session's own key strokes.
class TTypingSession final : public TSKTObj {
public:
    using TSKTObj::TSKTObj;
    // Keys go only to the login page's origin: the page typed into stands for it.
    void Type(const QString &text, IBrowserWindow *window)
    {
        FStartUrl = window->LocationUrl();
        TypeText(text, window, "f", "fld", false);
    }
    bool Done() const { return FTypingDone; }
};
} // namespace

void TestSktObj::typedTextArrivesAsKeyStrokes()
{
    FSite.server().route(
        QStringLiteral("/type.html"),
        hv::test::MockReply::ok("<html><body><form name=\"f\"><input id=\"fld\" name=\"fld\">"
                                "</form></body></html>",
                                "text/html"));
    TSMSTiming timing = quick();
    timing.TypeKeyMs = 5;
    TTypingSession session(FHost.get(), timing);
    IBrowserWindow *window = FHost->CreateWindow();
    QSignalSpy loaded(window, &IBrowserWindow::DocumentComplete);
    window->Navigate(FSite.server().baseUrl() + QStringLiteral("/type.html"));
    window->SetVisible(true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, Wait);
    // Capitals, lower case, a digit and symbols are mixed. Four of the eight characters need
    // Shift, which makes 4 x 4 + 4 x 2 = 24 strokes.
    const QString text = QStringLiteral("Ab1!-x_Z");
    session.Type(text, window);
    // Typing goes on in the event loop after Type() returns, so the field is read only once it is
    // done.
    QTRY_VERIFY_WITH_TIMEOUT(session.Done(), Wait);
    QString value;
    QVERIFY(ReadValueById(TopDocument(window), QStringLiteral("fld"), value));
    QCOMPARE(value, text);
}

QTEST_MAIN(TestSktObj)
#include "test_sktobj.moc"
