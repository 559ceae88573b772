// The Chollian session in the real browser engine against the local Chollian site: the login form
// and its submit, the security-warning watch, the poll with its notices, the count with its three
// readings of a zero, a send recorded exactly, and the failure table.
#include "app/messagebox.h"
#include "app/services.h"
#include "mockchollian.h"
#include "providers/browser.h"
#include "providers/chollian.h"
#include "providers/common.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

using namespace hv::providers;

namespace {

// Short periods for a local site. The login limit of 15000 ms stays below Wait, so a session that
// gives up reports it before the test stops waiting.
TSMSTiming quick()
{
    TSMSTiming t;
    t.PollMs = 200;
    t.EmptyPageMs = 200;
    t.PollTicks = 80;
    t.PostSendMs = 200;
    t.PopupTicks = 30;
    t.FindDialogMs = 100;
    t.FindDialogTries = 40;
    t.LoginLimitMs = 15000;
    return t;
}

// An upper limit in milliseconds; a wait ends as soon as its condition holds.
constexpr int Wait = 20000;
// Dialogs are looked up by their caption, so the box shown in failures() must carry exactly this
// title.
const QString SecurityWarning = QStringLiteral("보안 경고");

} // namespace

// One site and one browser host serve all tests, since starting the engine is slow. Each test
// makes its own session on them; init() resets the site and cleanup() closes the windows left
// behind.
class TestChollian : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loginFillsFormAndReadsCount_data();
    void loginFillsFormAndReadsCount();
    void sendArrivesExactly_data();
    void sendArrivesExactly();
    void zeroCountIsReadThreeTimes_data();
    void zeroCountIsReadThreeTimes();
    void failures_data();
    void failures();

private:
    void connectReady(TChollian &chollian);

    // Declared before the host, so it is destroyed after it and is still there while the browser
    // shuts down.
    hv::test::MockChollianSite FSite;
    std::unique_ptr<hv::browser::TBrowserHost> FHost;
};

void TestChollian::initTestCase()
{
    QVERIFY(FSite.start());
    // Starts from the built-in addresses and replaces only those that matter here, so the session
    // talks to the local site.
    hv::Services s = hv::Services::builtIn();
    s.ChollianMobileHost = FSite.hostAndPort();
    // Nothing of the other carriers is open: their windows are left alone.
    s.KtPortalDomain = QStringLiteral("olleh.invalid");
    hv::SetServices(s);
    FHost = std::make_unique<hv::browser::TBrowserHost>(5000);
}

void TestChollian::init()
{
    FSite.reset();
    hv::MessageBox::reset();
    hv::MessageBox::setNeverShow(true);
}

void TestChollian::cleanup()
{
    // Quitting may take effect only on a later turn of the event loop, so the empty list is waited
    // for. A window left over would spoil the next test's check that none is open.
    for (IBrowserWindow *window : FHost->Windows())
        window->Quit();
    QTRY_VERIFY(FHost->Windows().isEmpty());
}

// Brings a session to Ready for tests that begin after the login. The spy is made before Connect()
// so that the alarm cannot be missed, and as it is local, a caller's later spy starts from zero.
void TestChollian::connectReady(TChollian &chollian)
{
    QSignalSpy alarms(&chollian, &TSMSObj::OnAlarm);
    chollian.Connect(FSite.UserId, FSite.Password);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(chollian.State(), TSMSState::Ready);
}

// The logins column is the number of form submits the site should record: none when the portal is
// already logged in, two when the notice sends the session back to the form.
void TestChollian::loginFillsFormAndReadsCount_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("logins");
    QTest::newRow("login form") << "" << 1;
    QTest::newRow("portal logged in") << "loggedIn" << 0;
    QTest::newRow("identity-theft notice, then a new login") << "theft" << 2;
    QTest::newRow("password-change notice") << "password" << 1;
}

void TestChollian::loginFillsFormAndReadsCount()
{
    QFETCH(QString, mode);
    QFETCH(int, logins);
    FSite.AlwaysLoggedIn = mode == QLatin1String("loggedIn");
    FSite.IdentityTheftOnce = mode == QLatin1String("theft");
    FSite.PasswordChangeOnce = mode == QLatin1String("password");
    TChollian chollian(FHost.get(), quick());
    QSignalSpy alarms(&chollian, &TSMSObj::OnAlarm);
    QSignalSpy errors(&chollian, &TSMSObj::OnError);
    QSignalSpy statuses(&chollian, &TSMSObj::OnStatus);
    chollian.Connect(FSite.UserId, FSite.Password);
    QCOMPARE(chollian.State(), TSMSState::Login);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), 20);
    QCOMPARE(chollian.iAvailable(), 20);
    QCOMPARE(chollian.SendPhoneNum(), FSite.OwnNumber);
    QCOMPARE(chollian.State(), TSMSState::Ready);
    QVERIFY(errors.isEmpty());
    QCOMPARE(FSite.Logins.size(), logins);
    for (const auto &login : FSite.Logins) {
        QCOMPARE(login.id, FSite.UserId);
        QCOMPARE(login.password, FSite.Password);
    }
    // The password travels in the form body only, and shows in no status text.
    for (const auto &request : FSite.server().requests())
        QVERIFY(!request.query.contains(QStringLiteral("pw")) &&
                !request.path.contains(QStringLiteral("pw")));
    for (const auto &status : statuses)
        QVERIFY(!status.at(1).toString().contains(FSite.Password));
    QCOMPARE(statuses.last().at(1).toString(), QString());
    // The login's waits end with the report.
    QTRY_COMPARE_WITH_TIMEOUT(chollian.RunningPolls(), 0, Wait);
    QCOMPARE(alarms.size(), 1);
}

// The texts hold characters with a meaning in a script string, in HTML or in a form body. Each
// must come through unchanged, as a slip in one layer of quoting would alter or cut the message.
void TestChollian::sendArrivesExactly_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("callback");
    QTest::newRow("plain Korean") << QStringLiteral("안녕하세요 천리안입니다") << QStringList{"01011112222"}
                                  << QStringLiteral("0299998888");
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("it's \"quoted\" \\ back\\slash \\' \\\" '); alert(1); //")
        << QStringList{"01011112222", "0212345678"} << QStringLiteral("0299998888");
    QTest::newRow("line breaks") << QStringLiteral("첫줄\r\n둘째줄\r\n\r\n끝") << QStringList{"01033334444"}
                                 << QStringLiteral("0299998888");
    QTest::newRow("markup, ampersands and plus signs")
        << QStringLiteral("<b>굵게</b> </textarea><script>x()</script> a&b=c+d%20")
        << QStringList{"01055556666"} << QStringLiteral("0299998888");
    // An empty callback number is not written: the page's own number stays.
    QTest::newRow("no callback number")
        << QStringLiteral("회신번호 없음") << QStringList{"01077776666"} << QString();
}

void TestChollian::sendArrivesExactly()
{
    QFETCH(QString, message);
    QFETCH(QStringList, numbers);
    QFETCH(QString, callback);
    // Skips the login form, which has its own test.
    FSite.AlwaysLoggedIn = true;
    TChollian chollian(FHost.get(), quick());
    connectReady(chollian);
    // Made after connectReady(), so it counts only the alarm that follows the send.
    QSignalSpy alarms(&chollian, &TSMSObj::OnAlarm);
    chollian.SendFrom(numbers, callback, message);
    QCOMPARE(chollian.State(), TSMSState::Sending);
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), 20);
    // Exactly one message: a repeated submit would be charged and delivered twice.
    QCOMPARE(FSite.Messages.size(), 1);
    QCOMPARE(FSite.Messages.first().text, message);
    QCOMPARE(FSite.Messages.first().numbers, numbers);
    // Without a callback the site's own number is expected, not an empty one.
    QCOMPARE(FSite.Messages.first().callback, callback.isEmpty() ? FSite.OwnNumber : callback);
    // The confirmation pop-up was answered once, with N.
    QCOMPARE(FSite.PopupAnswers, QStringList{"N"});
    // The session has let go of its browser by the time of the alarm, but the windows close in
    // their own time, hence the wait on the next line.
    QVERIFY(!chollian.Browser());
    QTRY_VERIFY_WITH_TIMEOUT(FHost->Windows().isEmpty(), Wait);
    QVERIFY(chollian.TakeSent());
    QCOMPARE(chollian.State(), TSMSState::Ready);
}

// The column is the value put into the page after the first reading; 0 leaves the page alone.
void TestChollian::zeroCountIsReadThreeTimes_data()
{
    QTest::addColumn<int>("later");
    QTest::newRow("stays zero") << 0;
    QTest::newRow("count shows up on a re-read") << 5;
}

void TestChollian::zeroCountIsReadThreeTimes()
{
    QFETCH(int, later);
    FSite.FreeCount = 0;
    TSMSTiming timing = quick();
    timing.PollMs = 400;
    TChollian chollian(FHost.get(), timing);
    QSignalSpy alarms(&chollian, &TSMSObj::OnAlarm);
    chollian.Connect(FSite.UserId, FSite.Password);
    // The first reading found 0 and reports nothing yet.
    QTRY_COMPARE_WITH_TIMEOUT(chollian.State(), TSMSState::Ready, Wait);
    QVERIFY(alarms.isEmpty());
    if (later)
        QVERIFY(
            chollian.Browser()
                ->RunScript(QStringLiteral("document.getElementsByName('remainFree')[0].value = '%1'; true")
                                .arg(later),
                            false)
                .ok);
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, Wait);
    QCOMPARE(alarms.first().at(1).toInt(), later);
    if (!later)
        QVERIFY(clock.elapsed() >= 600); // two more readings, one poll period apart
    // The readings end with the report.
    QTRY_COMPARE_WITH_TIMEOUT(chollian.RunningPolls(), 0, Wait);
    QCOMPARE(alarms.size(), 1);
}

void TestChollian::failures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("error");
    const int f = int(TSMSState::Failed);
    const QString wrong = QStringLiteral("잘못된 아이디(cholid) 또는 비밀번호입니다!");
    const QString failed = QStringLiteral("오류가 발생하여 더이상 진행할 수 없습니다.");
    QTest::newRow("login form still shown") << "wrongPassword" << f << wrong;
    QTest::newRow("security warning after the submit") << "warning" << f << wrong;
    QTest::newRow("closed browser") << "close" << int(TSMSState::Idle)
                                    << QStringLiteral("천리안: 'cholid' 접속이 취소되었습니다.");
    QTest::newRow("account never shown in upper case")
        << "lowerCase" << f << failed + QStringLiteral("\r\n(메시지 페이지가 열리지 않습니다.)");
    QTest::newRow("no confirmation pop-up")
        << "noPopup" << f << failed + QStringLiteral("\r\n(발송 확인 창이 열리지 않습니다.)");
    QTest::newRow("site takes the send and never answers")
        << "stalledSend" << f << failed + QStringLiteral("\r\n(발송 확인 창이 열리지 않습니다.)");
    // The engine's reason follows the text of these.
    QTest::newRow("site stopped before the send") << "stoppedSend" << f << SendFailedText + QStringLiteral("\r\n(");
    QTest::newRow("host refuses") << "refused" << f << PageUnreachableText + QStringLiteral("\r\n(");
    QTest::newRow("host does not answer")
        << "stalled" << f << failed + QStringLiteral("\r\n(로그인 페이지가 열리지 않습니다.)");
}

void TestChollian::failures()
{
    QFETCH(QString, mode);
    QFETCH(int, state);
    QFETCH(QString, error);
    FSite.LowerCaseId = mode == QLatin1String("lowerCase");
    FSite.NoConfirmPopup = mode == QLatin1String("noPopup");
    const bool sending = FSite.NoConfirmPopup || mode == QLatin1String("stalledSend") ||
                         mode == QLatin1String("stoppedSend");
    if (mode == QLatin1String("refused"))
        FSite.server().stop();
    FSite.server().Stalled = mode == QLatin1String("stalled");
    TSMSTiming timing = quick();
    if (FSite.LowerCaseId)
        timing.PollTicks = 5;
    if (sending)
        timing.PopupTicks = 3;
    if (mode == QLatin1String("stalled"))
        timing.LoginLimitMs = 1500;
    QPointer<QMessageBox> warning;
    if (mode == QLatin1String("warning")) {
        // The browser's own security warning, as it shows after a submit that the site refuses.
        FSite.OnWrongLogin = [&warning] {
            warning =
                new QMessageBox(QMessageBox::Warning, SecurityWarning, QStringLiteral("계속하시겠습니까?"),
                                QMessageBox::Yes | QMessageBox::No);
            warning->setAttribute(Qt::WA_DeleteOnClose);
            warning->setDefaultButton(QMessageBox::Yes);
            warning->show();
        };
    }
    TChollian chollian(FHost.get(), timing);
    QSignalSpy errors(&chollian, &TSMSObj::OnError);
    QSignalSpy alarms(&chollian, &TSMSObj::OnAlarm);
    const bool wrongPassword = mode == QLatin1String("wrongPassword") || mode == QLatin1String("warning");
    if (sending) {
        FSite.AlwaysLoggedIn = true;
        connectReady(chollian);
        alarms.clear();
        if (mode == QLatin1String("stoppedSend"))
            FSite.server().stop();
        FSite.server().Stalled = mode == QLatin1String("stalledSend");
        chollian.SendFrom({"01011112222"}, QString(), QStringLiteral("문자"));
    } else {
        chollian.Connect(FSite.UserId, wrongPassword ? QStringLiteral("wrong") : FSite.Password);
        if (mode == QLatin1String("close")) {
            QTRY_COMPARE_WITH_TIMEOUT(chollian.State(), TSMSState::Authenticating, Wait);
            static_cast<hv::browser::TBrowserWindow *>(chollian.Browser())->View()->close();
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, Wait);
    const QString reported = errors.first().at(1).toString();
    if (error.endsWith(QStringLiteral("\r\n(")))
        QVERIFY2(reported.startsWith(error) && reported.size() > error.size() + 1, qPrintable(reported));
    else
        QCOMPARE(reported, error);
    if (sending && !FSite.NoConfirmPopup)
        QVERIFY(FSite.Messages.isEmpty());
    QCOMPARE(int(chollian.State()), state);
    QVERIFY(alarms.isEmpty());
    if (state == int(TSMSState::Failed)) {
        QVERIFY(chollian.Browser());
        QVERIFY(chollian.Browser()->Visible());
    } else {
        QVERIFY(!chollian.Browser());
    }
    if (mode == QLatin1String("warning"))
        QTRY_VERIFY(!warning); // answered with Enter
    // Nothing more arrives afterwards: every wait of the session has ended.
    QTRY_COMPARE_WITH_TIMEOUT(chollian.RunningPolls(), 0, Wait);
    QCOMPARE(errors.size(), 1);
}

QTEST_MAIN(TestChollian)
#include "test_chollian.moc"
