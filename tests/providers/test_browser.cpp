// The browser layer in the real engine against a local site: what a page may do with the
// program's windows (pop-ups from the sites on the allow list only, and a few at a time; a few
// dialogs; no input boxes), the language it is asked for, and which certificates it takes.
#include "app/services.h"
#include "mockserver.h"
#include "providers/browser.h"

#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

using namespace hv::providers;
using hv::browser::TBrowserHost;

namespace {

constexpr int Wait = 20000;

QByteArray page(const QByteArray &script, const QByteArray &body = {})
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>start</title></head><body>" + body +
           "<script>" + script + "</script></body></html>";
}

// Answers every dialog box of the program while it lives, as a person would who reads them.
class TDialogWatch {
public:
    TDialogWatch()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()) {
                    ++Seen;
                    dialog->reject();
                }
        });
        FTimer.start(20);
    }
    int Seen = 0;

private:
    QTimer FTimer;
};

// Certificates made for the test: a CA and leaves with the names and purposes asked for.
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr newKey()
{
    return KeyPtr(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

CertPtr makeCertificate(EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, const QByteArray &commonName,
                        const QByteArray &altNames, const QByteArray &purposes, bool authority)
{
    static long serial = 1;
    CertPtr x(X509_new(), &X509_free);
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
    X509_set_pubkey(x.get(), key);
    X509_NAME *name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : x.get(), x.get(), nullptr, nullptr, 0);
    const auto add = [&](int nid, const QByteArray &value) {
        X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
        X509_add_ext(x.get(), extension, -1);
        X509_EXTENSION_free(extension);
    };
    if (authority) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (!altNames.isEmpty())
        add(NID_subject_alt_name, altNames);
    if (!purposes.isEmpty())
        add(NID_ext_key_usage, purposes);
    X509_sign(x.get(), issuerKey, EVP_sha256());
    return x;
}

QSslCertificate toQt(X509 *x)
{
    unsigned char *der = nullptr;
    const int size = i2d_X509(x, &der);
    QSslCertificate certificate(QByteArray(reinterpret_cast<const char *>(der), size), QSsl::Der);
    OPENSSL_free(der);
    return certificate;
}

} // namespace

class TestBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pagesAreAskedForKorean();
    void promptOpensNoInputBox();
    void repeatedDialogsOfOneSiteStop();
    void popupsAreBounded();
    void popupsFromFrames_data();
    void popupsFromFrames();
    void deferredHostStartsTheEngineOnlyWhenNeeded();
    void certificateChecks_data();
    void certificateChecks();

private:
    IBrowserWindow *open(const QString &path, bool shown);

    hv::test::MockServer FSite;
    std::unique_ptr<TBrowserHost> FHost;
};

void TestBrowser::initTestCase()
{
    // The desktop speaks English here.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(FSite.start(true));
    FSite.setFallback([](const hv::test::RecordedRequest &) {
        return hv::test::MockReply::ok(page(""), "text/html; charset=utf-8");
    });
    hv::Services s = hv::Services::builtIn();
    s.TrustedCertificateFile.clear();
    hv::SetServices(s);
    FHost = std::make_unique<TBrowserHost>(5000);
    FHost->AllowPopups(QStringLiteral("127.0.0.1"));
}

void TestBrowser::cleanup()
{
    for (IBrowserWindow *window : FHost->Windows())
        window->Quit();
    QTRY_VERIFY(FHost->Windows().isEmpty());
    FSite.clearRequests();
}

IBrowserWindow *TestBrowser::open(const QString &path, bool shown)
{
    IBrowserWindow *window = FHost->CreateWindow();
    window->Navigate(FSite.plainBaseUrl() + path);
    window->SetVisible(shown);
    return window;
}

void TestBrowser::pagesAreAskedForKorean()
{
    IBrowserWindow *window = open(QStringLiteral("/language.html"), false);
    QSignalSpy loaded(window, &IBrowserWindow::DocumentComplete);
    QVERIFY(loaded.wait(Wait));
    const QList<hv::test::RecordedRequest> requests = FSite.requestsTo(QStringLiteral("/language.html"));
    QVERIFY(!requests.isEmpty());
    const QByteArray language = requests.first().headers.value("accept-language");
    QVERIFY2(language.startsWith("ko-KR"), language.constData());
}

void TestBrowser::promptOpensNoInputBox()
{
    FSite.route(
        QStringLiteral("/prompt.html"),
        hv::test::MockReply::ok(page("document.title = 'answer:' + prompt('비밀번호를 입력하세요', '');"),
                                "text/html; charset=utf-8"));
    TDialogWatch watch;
    IBrowserWindow *window = open(QStringLiteral("/prompt.html"), true);
    QString caption;
    QTRY_VERIFY_WITH_TIMEOUT(window->ReadCaption(caption) && caption.startsWith(QLatin1String("answer:")),
                             Wait);
    QCOMPARE(caption, QStringLiteral("answer:null"));
    QCOMPARE(watch.Seen, 0);
}

void TestBrowser::repeatedDialogsOfOneSiteStop()
{
    FSite.route(QStringLiteral("/alerts.html"),
                hv::test::MockReply::ok(page("var yes = 0;"
                                             "for (var i = 0; i < 20; i++) { alert('알림 ' + i);"
                                             "  if (confirm('계속?')) yes++; }"
                                             "document.title = 'done:' + yes;"),
                                        "text/html; charset=utf-8"));
    TDialogWatch watch;
    IBrowserWindow *window = open(QStringLiteral("/alerts.html"), false);
    QString caption;
    QTRY_VERIFY_WITH_TIMEOUT(window->ReadCaption(caption) && caption.startsWith(QLatin1String("done:")),
                             Wait);
    // The first few show (and are answered); the rest are answered at once, a question as cancelled.
    QCOMPARE(watch.Seen, hv::browser::PageDialogsPerSite);
    QCOMPARE(caption, QStringLiteral("done:0"));
}

void TestBrowser::popupsAreBounded()
{
    FSite.route(QStringLiteral("/many.html"),
                hv::test::MockReply::ok(
                    page("for (var i = 0; i < 40; i++) window.open('/popup.html?i=' + i, 'w' + i);"
                         "document.title = 'opened';"),
                    "text/html; charset=utf-8"));
    const int made = FHost->WindowsMade();
    IBrowserWindow *window = open(QStringLiteral("/many.html"), false);
    QString caption;
    QTRY_VERIFY_WITH_TIMEOUT(window->ReadCaption(caption) && caption == QLatin1String("opened"), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(FSite.requestsTo(QStringLiteral("/popup.html")).size(),
                              hv::browser::MaxPopupsPerWindow, Wait);
    QCOMPARE(FHost->WindowsMade() - made, 1 + hv::browser::MaxPopupsPerWindow);
    QCOMPARE(FHost->Windows().size(), 1 + hv::browser::MaxPopupsPerWindow);
    // Once one goes, the page may open another.
    FHost->Windows().last()->Quit();
    QVERIFY(window->RunScript(QStringLiteral("window.open('/popup.html?again', 'again'); 1"), true).ok);
    QTRY_COMPARE_WITH_TIMEOUT(FHost->WindowsMade() - made, 2 + hv::browser::MaxPopupsPerWindow, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(FSite.requestsTo(QStringLiteral("/popup.html")).size(),
                              1 + hv::browser::MaxPopupsPerWindow, Wait);
}

void TestBrowser::popupsFromFrames_data()
{
    QTest::addColumn<QString>("frameHost");
    QTest::addColumn<bool>("opens");
    QTest::newRow("frame of the page's own site") << "127.0.0.1" << true;
    QTest::newRow("frame of another site") << "localhost" << false;
}

void TestBrowser::popupsFromFrames()
{
    QFETCH(QString, frameHost);
    QFETCH(bool, opens);
    FSite.route(
        QStringLiteral("/framed.html"),
        hv::test::MockReply::ok(page("", QStringLiteral("<iframe src=\"http://%1:%2/frame.html\"></iframe>")
                                             .arg(frameHost)
                                             .arg(FSite.port())
                                             .toUtf8()),
                                "text/html; charset=utf-8"));
    FSite.route(
        QStringLiteral("/frame.html"),
        hv::test::MockReply::ok(page("window.open('http://127.0.0.1:" + QByteArray::number(FSite.port()) +
                                     "/popup.html?from=frame', 'fromframe');"),
                                "text/html; charset=utf-8"));
    const int made = FHost->WindowsMade();
    open(QStringLiteral("/framed.html"), false);
    // The pop-up is made in any case; a refused one goes before it loads anything.
    QTRY_COMPARE_WITH_TIMEOUT(FHost->WindowsMade() - made, 2, Wait);
    if (opens) {
        QTRY_COMPARE_WITH_TIMEOUT(FSite.requestsTo(QStringLiteral("/popup.html")).size(), 1, Wait);
        QTRY_VERIFY_WITH_TIMEOUT(FHost->Windows().size() == 2 && FHost->Windows().last()->Visible(), Wait);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(FHost->Windows().size(), 1, Wait);
        QVERIFY(FSite.requestsTo(QStringLiteral("/popup.html")).isEmpty());
    }
}

void TestBrowser::deferredHostStartsTheEngineOnlyWhenNeeded()
{
    IBrowserHost &deferred = hv::browser::DeferredHost();
    // What the sessions ask while idle, and when they go, starts nothing.
    QVERIFY(deferred.Windows().isEmpty());
    QVERIFY(!deferred.PopupsAllowed(QStringLiteral("127.0.0.1")));
    deferred.DisallowPopups(QStringLiteral("127.0.0.1"));
    QVERIFY(!deferred.DialogOpen(hv::browser::PageMessageCaption));
    QVERIFY(!deferred.AnswerDialog(hv::browser::PageMessageCaption));
    QVERIFY(!hv::browser::SharedHostMade());
    // A window does.
    IBrowserWindow *window = deferred.CreateWindow();
    QVERIFY(window);
    QVERIFY(hv::browser::SharedHostMade());
    QCOMPARE(deferred.Windows(), QList<IBrowserWindow *>{window});
    deferred.AllowPopups(QStringLiteral("127.0.0.1"));
    QVERIFY(hv::browser::SharedHost().PopupsAllowed(QStringLiteral("127.0.0.1")));
    window->Quit();
    QTRY_VERIFY(deferred.Windows().isEmpty());
}

void TestBrowser::certificateChecks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("commonName");
    QTest::addColumn<QByteArray>("altNames");
    QTest::addColumn<QByteArray>("purposes");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("name in subjectAltName")
        << "localhost" << QByteArray("server") << QByteArray("DNS:localhost") << QByteArray() << true;
    QTest::newRow("address in subjectAltName")
        << "127.0.0.1" << QByteArray("server") << QByteArray("IP:127.0.0.1") << QByteArray() << true;
    QTest::newRow("server purpose named") << "localhost" << QByteArray("server")
                                          << QByteArray("DNS:localhost") << QByteArray("serverAuth") << true;
    QTest::newRow("empty host") << "" << QByteArray("server") << QByteArray("DNS:localhost") << QByteArray()
                                << false;
    QTest::newRow("blank host") << " " << QByteArray("server") << QByteArray("DNS:localhost") << QByteArray()
                                << false;
    QTest::newRow("client purpose only") << "localhost" << QByteArray("server") << QByteArray("DNS:localhost")
                                         << QByteArray("clientAuth") << false;
    QTest::newRow("name only in the subject")
        << "localhost" << QByteArray("localhost") << QByteArray() << QByteArray() << false;
    QTest::newRow("address only in the subject")
        << "127.0.0.1" << QByteArray("127.0.0.1") << QByteArray() << QByteArray() << false;
    QTest::newRow("another name in subjectAltName")
        << "localhost" << QByteArray("localhost") << QByteArray("DNS:other.test") << QByteArray() << false;
}

void TestBrowser::certificateChecks()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, commonName);
    QFETCH(QByteArray, altNames);
    QFETCH(QByteArray, purposes);
    QFETCH(bool, accepted);
    const KeyPtr caKey = newKey();
    const KeyPtr leafKey = newKey();
    QVERIFY(caKey && leafKey);
    const CertPtr ca = makeCertificate(caKey.get(), nullptr, caKey.get(), "test CA", {}, {}, true);
    const CertPtr leaf =
        makeCertificate(leafKey.get(), ca.get(), caKey.get(), commonName, altNames, purposes, false);
    QCOMPARE(hv::browser::ChainEndsInTrusted({toQt(leaf.get())}, host, {toQt(ca.get())}), accepted);
}

QTEST_MAIN(TestBrowser)
#include "test_browser.moc"
