#include "app/autostart.h"
#include "app/cipher.h"
#include "app/data.h"
#include "app/ini.h"
#include "app/services.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace hv;

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString ini() const { return SettingsFilePath(dir.path()); }
    void write(const QString &section, const QString &key, const QString &value)
    {
        QVERIFY(IniFile::writeValue(ini(), section, key, value));
    }
    TSettings load()
    {
        TSettings s;
        LoadSettings(dir.path(), s);
        return s;
    }

private slots:
    void init() { QFile::remove(ini()); }

    void missingFileGivesDefaults()
    {
        const TSettings s = load();
        QCOMPARE(s.SettingsPath, dir.path() + "/hostvigil.ini");
        QVERIFY(s.AutoExe);
        QVERIFY(s.GoogleId.isEmpty() && s.CellPhone.isEmpty() && s.Accounts.isEmpty());
        QCOMPARE(s.Address, services().DefaultAddress);
        QCOMPARE(s.X, services().DefaultX);
        QCOMPARE(s.Y, services().DefaultY);
        QVERIFY(s.Longitude.isEmpty() && s.Latitude.isEmpty());
    }
    void garbledFileGivesDefaults()
    {
        static const char garbled[] = "\x00\x01[Login\r\nGoogleId=%%%\r\n[SMS]\r\nCount=x";
        QVERIFY(test::writeFile(ini(), QByteArray(garbled, sizeof garbled - 1)));
        const TSettings s = load();
        QVERIFY(s.AutoExe);
        QVERIFY(s.GoogleId.isEmpty());
        QVERIFY(s.Accounts.isEmpty());
    }
    void googleIdSuffix_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("loaded");
        const QString suffix = "@" + services().GoogleMailDomain;
        QTest::newRow("appended") << "someone"
                                  << "someone" + suffix;
        QTest::newRow("kept when anywhere") << "a" + suffix + ".x"
                                            << "a" + suffix + ".x";
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void googleIdSuffix()
    {
        QFETCH(QString, stored);
        QFETCH(QString, loaded);
        write("Login", "GoogleId", EncodeSetting(stored));
        QCOMPARE(load().GoogleId, loaded);
    }
    void myAddressParts()
    {
        write("Environment", "MyAddress", EncodeSetting("서울 강남구 |127.0| 37.5 |100 |200|x  "));
        const TSettings s = load();
        QCOMPARE(s.Address, QStringLiteral("서울 강남구 "));
        QCOMPARE(s.Longitude, QStringLiteral("127.0"));
        QCOMPARE(s.Latitude, QStringLiteral("37.5 "));
        QCOMPARE(s.X, QStringLiteral("100 "));
        QCOMPARE(s.Y, QStringLiteral("200|x")); // a sixth "|" stays in the last part
    }
    void personalValues()
    {
        write("Environment", "CellPhone", EncodeSetting("01012345678"));
        write("Environment", "MyPhone", "abcde"); // not Base64: read as empty
        write("Environment", "AutoExe", "0");
        write("Login", "GooglePw", EncodeSetting("비밀"));
        const TSettings s = load();
        QCOMPARE(s.CellPhone, QStringLiteral("01012345678"));
        QVERIFY(s.MyPhone.isEmpty());
        QVERIFY(!s.AutoExe);
        QCOMPARE(s.GooglePw, QStringLiteral("비밀"));
        QCOMPARE(s.Address, services().DefaultAddress); // no "|": the built-in address
    }
    void accounts()
    {
        write("SMS", "Count", "6");
        write("SMS", "Account0", EncodeSetting("0|alice|pw one"));
        write("SMS", "Account1", EncodeSetting("x|bob|pw")); // type not a number: skipped
        write("SMS", "Account2", "");                        // empty: skipped
        write("SMS", "Account3", EncodeSetting("2|" + QString(40, u'i') + "|" + QString(20, u'가')));
        write("SMS", "Account4", "not base64!"); // unreadable: skipped
        // Account5 is missing although Count says 6.
        const TSettings s = load();
        QCOMPARE(s.Accounts.size(), 2);
        QCOMPARE(s.Accounts[0].type, 0);
        QCOMPARE(s.Accounts[0].id, QStringLiteral("alice"));
        QCOMPARE(s.Accounts[0].password, QStringLiteral("pw one"));
        QCOMPARE(s.Accounts[0].state, 0);
        QCOMPARE(s.Accounts[1].type, 2);
        QCOMPARE(s.Accounts[1].id, QString(30, u'i'));        // cut to 30 bytes
        QCOMPARE(s.Accounts[1].password, QString(15, u'가')); // 30 bytes of double-byte text
    }
    void autostartEntry()
    {
        const QString config = dir.filePath("config");
        SetAutostart(true, "/opt/my apps/host\"vigil", config);
        const QByteArray entry = test::readFile(AutostartEntryPath(config));
        QVERIFY(entry.contains("Name=핑살피미\n"));
        QVERIFY(entry.contains("Exec=\"/opt/my apps/host\\\\\"vigil\"\n"));
        SetAutostart(false, "/x", config);
        QVERIFY(!QFile::exists(AutostartEntryPath(config)));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
