#include "app/autostart.h"
#include "app/cipher.h"
#include "app/data.h"
#include "app/ini.h"
#include "app/services.h"
#include "testsupport.h"
#include "unreadable.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace hv;

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString ini() const { return SettingsFilePath(dir.path()); }
    void write(const QString &section, const QString &key, const QString &value)
    {
        // A failed QVERIFY in a helper leaves only the helper: the test is marked as failed, but
        // its body runs on with the key unwritten.
        QVERIFY(IniFile::writeValue(ini(), section, key, value));
    }
    // Drops the result of LoadSettings on purpose: tests of absent or broken files want the values
    // that come out, whatever the call reports.
    TSettings load()
    {
        TSettings s;
        LoadSettings(dir.path(), s);
        return s;
    }

private slots:
    // Runs before each test function and again before each data row. The result of remove() is
    // ignored, as there is often no file yet.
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
        QCOMPARE(s.Accounts[0].state, TAccountState::Untried);
        QCOMPARE(s.Accounts[1].type, 2);
        QCOMPARE(s.Accounts[1].id, QString(30, u'i'));        // cut to 30 bytes
        QCOMPARE(s.Accounts[1].password, QString(15, u'가')); // 30 bytes of double-byte text
    }
    // What is read is what a rewrite stores and reads again: a cut that ends in blanks drops them.
    void accountsReadBackAsRead_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("password");
        QTest::newRow("short") << "0|alice|pw one" << "pw one";
        QTest::newRow("cut after a blank") << "0|a|" + QString(29, u'p') + " x" << QString(29, u'p');
        QTest::newRow("cut after a control character")
            << "1|a|" + QString(28, u'q') + "\x0c\x02tail" << QString(28, u'q');
    }
    void accountsReadBackAsRead()
    {
        QFETCH(QString, stored);
        QFETCH(QString, password);
        write("SMS", "Count", "1");
        write("SMS", "Account0", EncodeSetting(stored));
        const TSettings first = load();
        QCOMPARE(first.Accounts.size(), 1);
        QCOMPARE(first.Accounts[0].password, password);
        QVERIFY(TSettingsFile(dir.path()).write(first, SettingsPart::Accounts));
        const TSettings again = load();
        QCOMPARE(again.Accounts.size(), 1);
        QCOMPARE(again.Accounts[0].password, password);
    }

    void accountsReferToTheSessionOfTheirType()
    {
        struct Sessions : TProviderSessionSource {
            int created = 0;
            void CreateSessions() override { ++created; }
            providers::TSMSObj *SessionForType(int type) const override
            {
                return type == 2 ? reinterpret_cast<providers::TSMSObj *>(0x20) : nullptr;
            }
        } sessions;
        write("SMS", "Count", "2");
        write("SMS", "Account0", EncodeSetting("2|a|p"));
        write("SMS", "Account1", EncodeSetting("7|b|q"));
        TSettings s;
        QVERIFY(LoadSettings(dir.path(), s, &sessions));
        QCOMPARE(sessions.created, 1);
        QCOMPARE(s.Accounts.size(), 2);
        QCOMPARE(s.Accounts[0].session, reinterpret_cast<providers::TSMSObj *>(0x20));
        QCOMPARE(s.Accounts[1].session, nullptr); // no session serves type 7
    }
    void emptyAutoExeKeepsDefault()
    {
        write("Environment", "AutoExe", "");
        QVERIFY(load().AutoExe);
    }
    void damagedAccountCountIsBounded()
    {
        // Walking two billion keys froze the start.
        write("SMS", "Count", "2000000000");
        write("SMS", "Account0", EncodeSetting("0|alice|pw"));
        const TSettings s = load();
        QCOMPARE(s.Accounts.size(), 1);
    }
    void partialWriteTouchesOnlyItsKeys_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<QStringList>("changed"); // keys whose lines change
        QTest::newRow("google") << int(SettingsPart::GoogleAccount) << QStringList{"GoogleId", "GooglePw"};
        QTest::newRow("phones") << int(SettingsPart::CellPhone | SettingsPart::MyPhone)
                                << QStringList{"CellPhone", "MyPhone"};
        QTest::newRow("address") << int(SettingsPart::MyAddress) << QStringList{"MyAddress"};
        QTest::newRow("autostart") << int(SettingsPart::AutoExe) << QStringList{"AutoExe"};
    }
    void partialWriteTouchesOnlyItsKeys()
    {
        QFETCH(int, parts);
        QFETCH(QStringList, changed);
        const QByteArray before = "[Login]\r\nGoogleId = \"x\"\r\nGooglePw=y\r\n[Environment]\nAutoExe=\r\n"
                                  "CellPhone=c\r\nMyPhone=p\r\nMyAddress=a\r\n; \xFF stray\r\n"
                                  "[Group]\r\nCount=1\r\nMember0=\xB0\xA1\r\n";
        QVERIFY(test::writeFile(ini(), before));
        TSettings s;
        s.GoogleId = "me@x";
        s.GooglePw = "pw";
        s.AutoExe = false;
        s.CellPhone = "010";
        s.MyPhone = "02";
        s.Address = "addr";
        QString error;
        QVERIFY2(TSettingsFile(dir.path()).write(s, SettingsParts::fromInt(parts), &error),
                 qPrintable(error));
        const QMap<QString, QByteArray> lines{
            {"GoogleId", "GoogleId = \"x\"\r\n"}, {"GooglePw", "GooglePw=y\r\n"},
            {"AutoExe", "AutoExe=\r\n"},          {"CellPhone", "CellPhone=c\r\n"},
            {"MyPhone", "MyPhone=p\r\n"},         {"MyAddress", "MyAddress=a\r\n"}};
        const QMap<QString, QString> values{{"GoogleId", EncodeSetting(s.GoogleId)},
                                            {"GooglePw", EncodeSetting(s.GooglePw)},
                                            {"AutoExe", "0"},
                                            {"CellPhone", EncodeSetting(s.CellPhone)},
                                            {"MyPhone", EncodeSetting(s.MyPhone)},
                                            {"MyAddress", EncodeSetting("addr||||")}};
        QByteArray expected = before;
        for (const QString &key : changed)
            expected.replace(lines[key], key.toLatin1() + "=" + values[key].toLatin1() + "\r\n");
        QCOMPARE(test::readFile(ini()), expected);
    }
    void accountsWriteDropsRemovedOnes()
    {
        write("SMS", "Count", "3");
        for (int i = 0; i < 3; ++i)
            write("SMS", QStringLiteral("Account%1").arg(i),
                  EncodeSetting(QStringLiteral("0|id%1|pw").arg(i)));
        TSettings s;
        s.Accounts.append({hv::TAccountState::Untried, 2, "new", "secret", nullptr});
        QVERIFY(TSettingsFile(dir.path()).write(s, SettingsPart::Accounts));
        const IniFile file(ini());
        QCOMPARE(file.keys("SMS"), (QStringList{"Count", "Account0"}));
        QCOMPARE(file.intValue("SMS", "Count"), 1);
        const TSettings back = load();
        QCOMPARE(back.Accounts.size(), 1);
        QCOMPARE(back.Accounts[0].id, QStringLiteral("new"));
    }
    void unreadableFileIsNeverReplaced()
    {
        const QByteArray before = "[Environment]\r\nAutoExe=0\r\n[SMS]\r\nCount=1\r\nAccount0=" +
                                  EncodeSetting("0|id|pw").toLatin1() + "\r\n[Group]\r\nCount=0\r\n";
        QVERIFY(test::writeFile(ini(), before));
        const TSettingsFile file(dir.path());
        {
            test::TUnreadableFiles guard;
            if (!guard.makeUnreadable(ini()))
                QSKIP("this process can read a file without permissions");
            TSettings s;
            QString error;
            QVERIFY(!file.readShared(s, &error));
            QVERIFY(s.AutoExe && s.Accounts.isEmpty()); // the defaults
            QVERIFY(!error.isEmpty());
            QVERIFY(file.readNetwork().damaged);
            error.clear();
            QVERIFY(!file.write(s, SettingsPart::AutoExe, &error));
            QVERIFY(!error.isEmpty());
            QVERIFY(!file.rewrite(s, TNetworkSettings(), &error));
        }
        QFile::setPermissions(ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(test::readFile(ini()), before);
    }
    void networkSections()
    {
        QVERIFY(test::writeFile(ini(), "[Group]\r\nCount=2\r\nMember0=A\r\nMember1=B\r\n"
                                       "[Member0]\r\nCount=1\r\nUnit0=a0\r\n[Member1]\r\nCount=2\r\n"
                                       "Unit0=b0\r\nUnit1=b1\r\n[Store0]\r\nStart=1.1.1.1\r\nEnd=1.1.1.2\r\n"
                                       "[Store2]\r\nStart=3.3.3.3\r\n"));
        TNetworkSettings net = TSettingsFile(dir.path()).readNetwork();
        QVERIFY(!net.damaged);
        QCOMPARE(net.groups.size(), 2);
        QCOMPARE(net.groups[0].stores[0].end, QStringLiteral("1.1.1.2"));
        QCOMPARE(net.groups[1].stores[0].start, QString()); // Store1 is missing
        QCOMPARE(net.groups[1].stores[1].start, QStringLiteral("3.3.3.3"));
        QVERIFY(test::writeFile(ini(), "[Group]\r\nCount=10001\r\n"));
        net = TSettingsFile(dir.path()).readNetwork();
        QVERIFY(net.damaged);
        QCOMPARE(net.groups.size(), MaxSettingsGroups);
    }
    void previousCopy()
    {
        const TSettingsFile file(dir.path());
        QFile::remove(file.previousPath());
        QString error;
        QVERIFY(!file.restorePrevious(&error)); // nothing to restore
        QVERIFY(!error.isEmpty());
        write("A", "k", "1");
        QVERIFY(file.keepPrevious());
        write("A", "k", "2");
        QVERIFY(file.restorePrevious());
        QCOMPARE(IniFile(ini()).value("A", "k"), QStringLiteral("2")); // not a network section
    }
    // Restoring brings back the sections the network dialog writes for the network and keeps
    // every other section as it is now: the accounts, numbers and address saved since the copy.
    void restoreBringsBackOnlyTheNetwork_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("restored");
        QTest::newRow("groups") << "Group" << "Count" << true;
        QTest::newRow("group name") << "Group" << "Member0" << true;
        QTest::newRow("stores of a group") << "Member0" << "Unit0" << true;
        QTest::newRow("store range") << "Store0" << "End" << true;
        QTest::newRow("store added since") << "Store9" << "Start" << true;
        QTest::newRow("accounts") << "SMS" << "Count" << false;
        QTest::newRow("account") << "SMS" << "Account0" << false;
        QTest::newRow("mobile number") << "Environment" << "CellPhone" << false;
        QTest::newRow("own number") << "Environment" << "MyPhone" << false;
        QTest::newRow("address") << "Environment" << "MyAddress" << false;
        QTest::newRow("google") << "Login" << "GoogleId" << false;
        QTest::newRow("other section") << "Memberx" << "Count" << false;
    }
    void restoreBringsBackOnlyTheNetwork()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, restored);
        const TSettingsFile file(dir.path());
        const bool addedSince = section == "Store9";
        write("Environment", "AutoExe", "1");
        if (!addedSince)
            write(section, key, "old");
        QVERIFY(file.keepPrevious());
        write(section, key, "new");
        QVERIFY(file.restorePrevious());
        const IniFile now(ini());
        if (addedSince && restored)
            QVERIFY(!now.contains(section, key));
        else
            QCOMPARE(now.value(section, key), QString::fromLatin1(restored ? "old" : "new"));
    }
    void autostartEntry_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec"); // empty: no entry
        QTest::newRow("blank and quote")
            << "/opt/my apps/host\"vigil" << QByteArray("Exec=\"/opt/my apps/host\\\\\"vigil\"");
        QTest::newRow("line break") << "/opt/a\nb/hostvigil" << QByteArray("Exec=\"/opt/a\\nb/hostvigil\"");
        QTest::newRow("tab and return") << "/opt/a\tb\r/hv" << QByteArray("Exec=\"/opt/a\\tb\\r/hv\"");
        QTest::newRow("backslash") << "/opt/a\\b/hv" << QByteArray("Exec=\"/opt/a\\\\\\\\b/hv\"");
        QTest::newRow("percent, even as a field code")
            << "/opt/100%/%f/hv" << QByteArray("Exec=\"/opt/100%%/%%f/hv\"");
        QTest::newRow("shell characters")
            << "/opt/$(x)`y`/hv" << QByteArray("Exec=\"/opt/\\\\$(x)\\\\`y\\\\`/hv\"");
        QTest::newRow("another control character") << QString("/opt/a") + QChar(1) + "b/hv" << QByteArray();
    }
    void autostartEntry()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        const QString config = dir.filePath("config");
        SetAutostart(true, "/earlier/hostvigil", config);
        SetAutostart(true, program, config);
        if (exec.isEmpty()) {
            QVERIFY(!QFile::exists(AutostartEntryPath(config)));
            return;
        }
        const QByteArray entry = test::readFile(AutostartEntryPath(config));
        // Every key on its own line: nothing of the path starts a line of its own.
        QCOMPARE(entry.split('\n'), QList<QByteArray>({"[Desktop Entry]", "Type=Application", "Name=핑살피미",
                                                       exec, "X-GNOME-Autostart-enabled=true", ""}));
        SetAutostart(false, "/x", config);
        QVERIFY(!QFile::exists(AutostartEntryPath(config)));
    }
};

// No widget is created here, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
