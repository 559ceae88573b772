// Carrier accounts go only to the configured login page. A login page that sends the browser on
// to another origin (another address, another port) gets nothing of the
// account: no field is filled, no key typed, nothing posted, and the login fails with a message
// that names both places.
#include "app/messagebox.h"
#include "app/services.h"
#include "mockchollian.h"
#include "mockktsite.h"
#include "mockpages.h"
#include "mocksktsite.h"
#include "providers/browser.h"
#include "providers/chollian.h"
#include "providers/common.h"
#include "providers/ktobj.h"
#include "providers/sktobj.h"

#include <QSignalSpy>
#include <QTest>

using namespace hv::providers;

namespace {

constexpr int Wait = 20000;
const QString Password = QStringLiteral("Se\"cr3t-pw");

TSMSTiming quick()
{
    TSMSTiming t;
    t.PollMs = 200;
    t.TypeKeyMs = 20;
    t.TypeMonitorMs = 50;
    t.LoginLimitMs = 15000;
    return t;
}

} // namespace

class TestLogins : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void accountStaysOffOtherOrigins_data();
    void accountStaysOffOtherOrigins();
    void operationsKeepToTheirOrigin();
    void originOfAddresses_data();
    void originOfAddresses();

private:
    // The configured carrier hosts: every request is sent on to FTarget, path and query kept.
    hv::test::MockServer FRedirector;
    QString FTarget;
    // Copies of the carrier sites elsewhere.
    hv::test::MockSktSite FSkt;
    hv::test::MockKtSite FKt;
    hv::test::MockChollianSite FChollian;
    hv::test::MockChollianSite FChollianOtherPort;
    std::unique_ptr<hv::browser::TBrowserHost> FHost;
};

void TestLogins::initTestCase()
{
    FSkt.server().setAddress(QStringLiteral("127.0.0.2"));
    FKt.login().setAddress(QStringLiteral("127.0.0.2"));
    FKt.web().setAddress(QStringLiteral("127.0.0.2"));
    FChollian.server().setAddress(QStringLiteral("127.0.0.2"));
    if (!FSkt.start() || !FKt.start() || !FChollian.start())
        QSKIP("this system does not let a test listen on 127.0.0.2");
    QVERIFY(FChollianOtherPort.start());
    FRedirector.setFallback([this](const hv::test::RecordedRequest &request) {
        return hv::test::Redirect(FTarget + request.path +
                                  (request.query.isEmpty() ? QString() : u'?' + request.query));
    });
    QVERIFY(FRedirector.start(true));
    hv::Services s = hv::Services::builtIn();
    s.SktPortalHost = s.SktMessageHost = s.KtLoginHost = s.ChollianMobileHost = FRedirector.hostAndPort();
    s.SktDomain = QStringLiteral("127.0.0.1");
    s.KtPortalHost = s.KtZoneHost = s.KtMobileMmsHost = s.KtZoneMmsHost = FKt.web().hostAndPort();
    s.KtPortalDomain = QStringLiteral("olleh.invalid");
    s.TrustedCertificateFile = hv::test::MockServer::caCertificatePath();
    hv::SetServices(s);
    FHost = std::make_unique<hv::browser::TBrowserHost>(5000);
}

void TestLogins::init()
{
    FSkt.reset();
    FKt.reset();
    FChollian.reset();
    FChollianOtherPort.reset();
    FRedirector.clearRequests();
    hv::MessageBox::reset();
    hv::MessageBox::setNeverShow(true);
}

void TestLogins::cleanup()
{
    for (IBrowserWindow *window : FHost->Windows())
        window->Quit();
    QTRY_VERIFY(FHost->Windows().isEmpty());
}

void TestLogins::accountStaysOffOtherOrigins_data()
{
    QTest::addColumn<int>("carrier");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("fields");
    const QString plain2 = QStringLiteral("http://127.0.0.2:%1");
    QTest::newRow("SK Telecom, another address")
        << 0 << plain2.arg(FSkt.server().port()) << QStringList{"login_id", "login_pw"};
    QTest::newRow("KT, another address")
        << 1 << plain2.arg(FKt.login().port()) << QStringList{"userId", "password1"};
    QTest::newRow("Chollian, another address")
        << 2 << plain2.arg(FChollian.server().port()) << QStringList{"username", "passwd"};
    QTest::newRow("Chollian, another port of the same address")
        << 2 << FChollianOtherPort.server().plainBaseUrl() << QStringList{"username", "passwd"};
}

void TestLogins::accountStaysOffOtherOrigins()
{
    QFETCH(int, carrier);
    QFETCH(QString, target);
    QFETCH(QStringList, fields);
    FTarget = target;
    std::unique_ptr<TSMSObj> session;
    QString id;
    switch (carrier) {
    case 0:
        session = std::make_unique<TSKTObj>(FHost.get(), quick());
        id = FSkt.UserId;
        break;
    case 1:
        session = std::make_unique<TKTMobile>(FHost.get(), quick());
        id = FKt.UserId;
        break;
    default:
        session = std::make_unique<TChollian>(FHost.get(), quick());
        id = FChollian.UserId;
    }
    QSignalSpy errors(session.get(), &TSMSObj::OnError);
    session->Connect(id, Password);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, Wait);
    QCOMPARE(session->State(), TSMSState::Failed);
    const QString text = errors.first().at(1).toString();
    QVERIFY2(text.contains(QStringLiteral("아이디와 비밀번호를 넣지 않았습니다")), qPrintable(text));
    QVERIFY2(text.contains(OriginOf(QUrl(target))), qPrintable(text));
    QVERIFY2(text.contains(FRedirector.hostAndPort()), qPrintable(text));

    // The page elsewhere shows its form, empty.
    QVERIFY(session->Browser());
    for (const QString &field : fields) {
        const TScriptResult value = session->Browser()->RunScript(
            QStringLiteral("var e = document.querySelector('[name=\"%1\"]'); e ? e.value : null").arg(field),
            false);
        QVERIFY2(value.ok && value.value.toString().isEmpty() && !value.value.isNull(), qPrintable(field));
    }
    QVERIFY(FSkt.Logins.isEmpty());
    QVERIFY(FKt.Logins.isEmpty());
    QVERIFY(FChollian.Logins.isEmpty());
    QVERIFY(FChollianOtherPort.Logins.isEmpty());
    const QByteArray secret = Password.toUtf8();
    const QByteArray encoded = QUrl::toPercentEncoding(Password);
    for (hv::test::MockServer *server : {&FSkt.server(), &FKt.login(), &FKt.web(), &FChollian.server(),
                                         &FChollianOtherPort.server(), &FRedirector})
        for (const hv::test::RecordedRequest &request : server->requests())
            for (const QByteArray &part : {request.body, request.query.toUtf8(), request.path.toUtf8()})
                QVERIFY(!part.contains(secret) && !part.contains(encoded) && !part.contains("cr3t"));
}

void TestLogins::operationsKeepToTheirOrigin()
{
    IBrowserWindow *window = FHost->CreateWindow();
    QSignalSpy loaded(window, &IBrowserWindow::DocumentComplete);
    window->Navigate(FChollianOtherPort.server().plainBaseUrl() + QStringLiteral("/mjoy/cholon/mobile2.php"));
    QVERIFY(loaded.wait(Wait));
    TDocument document = TopDocument(window);
    QCOMPARE(DocumentOrigin(document), FChollianOtherPort.server().plainBaseUrl());
    QString value;
    document.Origin = FChollian.server().plainBaseUrl();
    QVERIFY(!AccessInput(document, QStringLiteral("username"), QStringLiteral("someone"), value));
    QVERIFY(!FocusFormField(document, QStringLiteral("loginForm"), QStringLiteral("username")));
    QVERIFY(!RunPageScript(document, QStringLiteral("1")).ok);
    document.Origin.clear();
    QVERIFY(AccessInput(document, QStringLiteral("username"), QString(), value));
    QCOMPARE(value, QString());
    document.Origin = FChollianOtherPort.server().plainBaseUrl();
    QVERIFY(AccessInput(document, QStringLiteral("username"), QStringLiteral("someone"), value));
    QVERIFY(AccessInput(TopDocument(window), QStringLiteral("username"), QString(), value));
    QCOMPARE(value, QStringLiteral("someone"));
}

void TestLogins::originOfAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("origin");
    QTest::newRow("own port") << "https://127.0.0.1:8443/a?b"
                              << "https://127.0.0.1:8443";
    QTest::newRow("scheme's port left out") << "https://Example.COM:443/x"
                                            << "https://example.com";
    QTest::newRow("plain scheme's port") << "http://example.com:80/"
                                         << "http://example.com";
    QTest::newRow("another scheme's port kept") << "http://example.com:443/"
                                                << "http://example.com:443";
    QTest::newRow("international name") << "https://한국.kr/"
                                        << "https://xn--3e0b707e.kr";
    QTest::newRow("no host") << "file:///etc/passwd"
                             << "";
}

void TestLogins::originOfAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, origin);
    QCOMPARE(OriginOf(QUrl(address)), origin);
}

QTEST_MAIN(TestLogins)
#include "test_logins.moc"
