#include "app/ini.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using hv::IniFile;

class TestIni : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath("t.ini"); }

private slots:
    void readsWithoutCaseAndTrims()
    {
        QVERIFY(hv::test::writeFile(path(), "; note\r\n[Group]\r\n Count = 2 \r\nmember0=\xB0\xA1\r\n"
                                            "[group]\r\nCount=9\r\n[Other]\nKey=\"quoted\"\n"));
        IniFile ini(path());
        QCOMPARE(ini.intValue("GROUP", "count"), 2); // the first section and key of a name win
        QCOMPARE(ini.value("Group", "MEMBER0"), QStringLiteral("가"));
        QCOMPARE(ini.value("Other", "key"), QStringLiteral("quoted"));
        QCOMPARE(ini.value("Missing", "Key", "def"), QStringLiteral("def"));
    }
    void intValue_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << QByteArray("K=12") << 12;
        QTest::newRow("leading digits") << QByteArray("K=12abc") << 12;
        QTest::newRow("no digits") << QByteArray("K=abc") << 0;
        QTest::newRow("negative") << QByteArray("K=-3") << -3;
        QTest::newRow("empty") << QByteArray("K=") << 0;
        QTest::newRow("missing") << QByteArray("X=1") << 77;
    }
    void intValue()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        QVERIFY(hv::test::writeFile(path(), "[S]\r\n" + stored + "\r\n"));
        QCOMPARE(IniFile(path()).intValue("S", "K", 77), expected);
    }
    void writeKeepsOtherLines()
    {
        QVERIFY(hv::test::writeFile(path(), "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"));
        QVERIFY(IniFile::writeValue(path(), "a", "z", "\xEA\xB0\x80")); // section found without case
        QVERIFY(IniFile::writeValue(path(), "B", "Y", "3"));            // key keeps its spelling
        QVERIFY(IniFile::writeValue(path(), "C", "w", "4"));            // new section at the end
        QCOMPARE(hv::test::readFile(path()),
                 QByteArray("; keep me\r\n[A]\r\nx=1\r\nz=\xB0\xA1\r\n\r\n[B]\r\ny=3\r\n[C]\r\nw=4\r\n"));
    }
    void cp949OnDisk()
    {
        IniFile ini(path());
        ini.clear();
        ini.setValue("Group", "Member0", QStringLiteral("강남"));
        ini.setBool("E", "AutoExe", false);
        QVERIFY(ini.save());
        QCOMPARE(hv::test::readFile(path()),
                 QByteArray("[Group]\r\nMember0=\xB0\xAD\xB3\xB2\r\n[E]\r\nAutoExe=0\r\n"));
    }
    void garbageAndMissing()
    {
        IniFile missing(dir.filePath("none.ini"));
        QCOMPARE(missing.sections(), QStringList());
        static const char damaged[] = "\x00\xFF[\x01]]=\r\n==\r\n[S\r\nk";
        QVERIFY(hv::test::writeFile(path(), QByteArray(damaged, sizeof damaged - 1)));
        IniFile junk(path());
        QCOMPARE(junk.value("S", "k"), QString());
    }
    void removeAndList()
    {
        QVERIFY(hv::test::writeFile(path(), "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n"));
        IniFile ini(path());
        ini.removeKey("a", "X");
        ini.removeSection("b");
        QCOMPARE(ini.sections(), QStringList{"A"});
        QCOMPARE(ini.keys("A"), QStringList{"y"});
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "test_ini.moc"
