#include "app/services.h"

#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads a setting by its name, so that a data row can say which field it is about. The table maps
// names to member pointers and is built once, on the first call. A name that is not listed yields
// a null member pointer, which must not be dereferenced, so a row for a new field needs an entry
// here first.
QString Field(const hv::Services &s, const QString &name)
{
    static const QHash<QString, QString hv::Services::*> fields{
        {QStringLiteral("GeocoderHost"), &hv::Services::GeocoderHost},
        {QStringLiteral("GeocoderApiKey"), &hv::Services::GeocoderApiKey},
        {QStringLiteral("MapHost"), &hv::Services::MapHost},
        {QStringLiteral("DownloadUserAgent"), &hv::Services::DownloadUserAgent},
        {QStringLiteral("TemplateWorkbookUrl"), &hv::Services::TemplateWorkbookUrl},
        {QStringLiteral("CipherKeyText"), &hv::Services::CipherKeyText},
        {QStringLiteral("DefaultAddress"), &hv::Services::DefaultAddress},
        {QStringLiteral("DefaultX"), &hv::Services::DefaultX},
        {QStringLiteral("GoogleMailDomain"), &hv::Services::GoogleMailDomain},
        {QStringLiteral("GoogleTokenUrl"), &hv::Services::GoogleTokenUrl},
        {QStringLiteral("GoogleContactsHost"), &hv::Services::GoogleContactsHost},
        {QStringLiteral("GoogleClientSecret"), &hv::Services::GoogleClientSecret},
        {QStringLiteral("TrustedCertificateFile"), &hv::Services::TrustedCertificateFile},
    };
    return s.*fields.value(name);
}

// Asks ServicesFilePath() for the location, so the tests write where load() reads without knowing
// the file name. Callers check the result, since a failed write would look like a missing file and
// let the "ignored" rows pass.
bool WriteServicesIni(const QString &folder, const QString &content)
{
    return hv::test::writeFile(hv::ServicesFilePath(folder), content.toUtf8());
}

} // namespace

class TestServices : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { hv::SetServices(hv::Services::builtIn()); }

    void builtInValues();
    void missingFileGivesBuiltIn();
    void overrides_data();
    void overrides();
    void timeout_data();
    void timeout();
    void processWideValues();
};

void TestServices::builtInValues()
{
    const hv::Services s = hv::Services::builtIn();
    QCOMPARE(s.GeocoderHost, QStringLiteral("https://apis.daum.net"));
    // Checked by shape and not by value: 40 hex digits in lower case. The user agent and the
    // cipher key text are treated alike, as exactly five letters.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(s.GeocoderApiKey).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z]{5}$")).match(s.DownloadUserAgent).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z]{5}$")).match(s.CipherKeyText).hasMatch());
    QCOMPARE(s.GoogleMailDomain, QStringLiteral("gmail.com"));
    QCOMPARE(s.GoogleAccountsHost, QStringLiteral("https://accounts.google.com"));
    QCOMPARE(s.GoogleTokenUrl, QStringLiteral("https://accounts.google.com/o/oauth2/token"));
    QCOMPARE(s.GoogleContactsHost, QStringLiteral("https://www.google.com"));
    // There is no built-in Google client, so both parts stay empty unless the INI supplies them.
    QVERIFY(s.GoogleClientId.isEmpty() && s.GoogleClientSecret.isEmpty());
    QVERIFY(!s.DefaultAddress.isEmpty() && !s.DefaultX.isEmpty() && !s.DefaultY.isEmpty());
    QVERIFY(s.TrustedCertificateFile.isEmpty());
    QCOMPARE(s.RequestTimeoutMs, 30000);
}

// The temporary folder is empty, so load() finds no file and has to return the built-in values
// rather than empty ones. Four fields, one of them a number, are compared as a sample.
void TestServices::missingFileGivesBuiltIn()
{
    QTemporaryDir dir;
    const hv::Services s = hv::Services::load(dir.path());
    const hv::Services b = hv::Services::builtIn();
    QCOMPARE(s.GeocoderHost, b.GeocoderHost);
    QCOMPARE(s.GeocoderApiKey, b.GeocoderApiKey);
    QCOMPARE(s.CipherKeyText, b.CipherKeyText);
    QCOMPARE(s.RequestTimeoutMs, b.RequestTimeoutMs);
}

void TestServices::overrides_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected"); // empty: the built-in value stays
    const QString key40 = QStringLiteral("0123456789ABCDEF0123456789abcdef01234567");
    QTest::newRow("geocoder host") << "[Geocoder]\r\nHost=https://127.0.0.1:4443\r\n"
                                   << "GeocoderHost"
                                   << "https://127.0.0.1:4443";
    QTest::newRow("host trailing slash dropped") << "[geocoder]\r\nhost=https://127.0.0.1:4443/\r\n"
                                                 << "GeocoderHost"
                                                 << "https://127.0.0.1:4443";
    QTest::newRow("plain http host ignored") << "[Geocoder]\r\nHost=http://127.0.0.1:80\r\n"
                                             << "GeocoderHost"
                                             << "";
    QTest::newRow("scheme in capitals ignored") << "[Google]\r\nContactsHost=httPs://127.0.0.1:8443\r\n"
                                                << "GoogleContactsHost"
                                                << "";
    QTest::newRow("host with a query ignored") << "[Geocoder]\r\nHost=https://h.example/?a=1\r\n"
                                               << "GeocoderHost"
                                               << "";
    QTest::newRow("api key") << "[Geocoder]\r\nApiKey=" + key40 + "\r\n"
                             << "GeocoderApiKey" << key40;
    QTest::newRow("api key of 39 digits ignored") << "[Geocoder]\r\nApiKey=" + key40.left(39) + "\r\n"
                                                  << "GeocoderApiKey"
                                                  << "";
    QTest::newRow("api key with & ignored") << "[Geocoder]\r\nApiKey=" + key40.left(39) + "&\r\n"
                                            << "GeocoderApiKey"
                                            << "";
    QTest::newRow("map host") << "[Map]\r\nHost=https://127.0.0.1:1\r\n"
                              << "MapHost"
                              << "https://127.0.0.1:1";
    QTest::newRow("user agent") << "[Download]\r\nUserAgent=Abcde\r\n"
                                << "DownloadUserAgent"
                                << "Abcde";
    QTest::newRow("user agent of six letters ignored") << "[Download]\r\nUserAgent=Abcdef\r\n"
                                                       << "DownloadUserAgent"
                                                       << "";
    QTest::newRow("template workbook")
        << "[Download]\r\nTemplateWorkbookUrl=https://127.0.0.1:1/a.xls?v=2\r\n"
        << "TemplateWorkbookUrl"
        << "https://127.0.0.1:1/a.xls?v=2";
    QTest::newRow("cipher key text") << "[Cipher]\r\nKeyText=QwErT\r\n"
                                     << "CipherKeyText"
                                     << "QwErT";
    QTest::newRow("cipher key with a digit ignored") << "[Cipher]\r\nKeyText=QwEr1\r\n"
                                                     << "CipherKeyText"
                                                     << "";
    QTest::newRow("default address") << "[Address]\r\nDefault=Busan\r\nX=1.5\r\n"
                                     << "DefaultAddress"
                                     << "Busan";
    QTest::newRow("default x") << "[Address]\r\nX=-12.5\r\n"
                               << "DefaultX"
                               << "-12.5";
    QTest::newRow("default x not a number ignored") << "[Address]\r\nX=12a\r\n"
                                                    << "DefaultX"
                                                    << "";
    QTest::newRow("mail domain") << "[Google]\r\nMailDomain=mail.test\r\n"
                                 << "GoogleMailDomain"
                                 << "mail.test";
    QTest::newRow("mail domain with @ ignored") << "[Google]\r\nMailDomain=@mail.test\r\n"
                                                << "GoogleMailDomain"
                                                << "";
    QTest::newRow("token url") << "[Google]\r\nTokenUrl=https://127.0.0.1:9/o/oauth2/token\r\n"
                               << "GoogleTokenUrl"
                               << "https://127.0.0.1:9/o/oauth2/token";
    QTest::newRow("contacts host") << "[Google]\r\nContactsHost=https://127.0.0.1:9\r\n"
                                   << "GoogleContactsHost"
                                   << "https://127.0.0.1:9";
    QTest::newRow("client secret") << "[Google]\r\nClientSecret=s3cr-et_\r\n"
                                   << "GoogleClientSecret"
                                   << "s3cr-et_";
    QTest::newRow("certificate absolute") << "[Network]\r\nTrustedCertificate=/etc/test/ca.pem\r\n"
                                          << "TrustedCertificateFile"
                                          << "/etc/test/ca.pem";
}

void TestServices::overrides()
{
    QFETCH(QString, ini);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(WriteServicesIni(dir.path(), ini));
    const QString value = Field(hv::Services::load(dir.path()), field);
    // An empty expectation is replaced by the built-in value of the same field. For the http host
    // row, expected is "" and the loaded GeocoderHost must equal the built-in one, which also
    // proves that a bad entry does not blank the field.
    QCOMPARE(value, expected.isEmpty() ? Field(hv::Services::builtIn(), field) : expected);
}

void TestServices::timeout_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("timeout");
    // Only a positive whole number counts. 250 is taken over, while 0, -5 and "soon" all leave the
    // built-in 30000, so a request cannot end up with a zero or negative limit.
    QTest::newRow("set") << "[Network]\r\nTimeoutMs=250\r\n" << 250;
    QTest::newRow("zero ignored") << "[Network]\r\nTimeoutMs=0\r\n" << 30000;
    QTest::newRow("negative ignored") << "[Network]\r\nTimeoutMs=-5\r\n" << 30000;
    QTest::newRow("text ignored") << "[Network]\r\nTimeoutMs=soon\r\n" << 30000;
}

void TestServices::timeout()
{
    QFETCH(QString, ini);
    QFETCH(int, timeout);
    QTemporaryDir dir;
    QVERIFY(WriteServicesIni(dir.path(), ini));
    QCOMPARE(hv::Services::load(dir.path()).RequestTimeoutMs, timeout);
}

void TestServices::processWideValues()
{
    QTemporaryDir dir;
    QVERIFY(WriteServicesIni(dir.path(), QStringLiteral("[Network]\r\nTrustedCertificate=certs/ca.pem\r\n"
                                                        "[Cipher]\r\nKeyText=Zyxwv\r\n")));
    // Unlike Services::load, this call changes what services() returns everywhere in the process.
    hv::LoadServices(dir.path());
    // A relative certificate file is found in the program folder.
    QCOMPARE(hv::services().TrustedCertificateFile,
             QDir(dir.path()).filePath(QStringLiteral("certs/ca.pem")));
    QCOMPARE(hv::services().CipherKeyText, QStringLiteral("Zyxwv"));

    // Replaces the whole set, not single fields: the certificate path set by the INI is gone and
    // the key text is the built-in one again.
    hv::SetServices(hv::Services::builtIn());
    QVERIFY(hv::services().TrustedCertificateFile.isEmpty());
    QCOMPARE(hv::services().CipherKeyText, hv::Services::builtIn().CipherKeyText);
}

// Nothing here draws, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestServices)
#include "test_services.moc"
