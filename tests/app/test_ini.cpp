/*
 * Runs hv::IniFile against real files: a test puts raw bytes in t.ini, then reads through an
 * IniFile object or edits, and compares looked-up values or the bytes left on disk. Changes take
 * two routes: the static writeValue edits the file directly, while setValue, removeKey and
 * removeSection change the object in memory and reach the disk with save. One temporary folder
 * serves the whole run, so t.ini keeps what the previous test left; a test has to write, remove or
 * clear it before it relies on the contents.
 */
#include "app/ini.h"
#include "testsupport.h"
#include "unreadable.h"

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
        // With the key absent the caller's 77 comes back; a key that is present but empty or
        // without digits gives 0 instead.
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
        // The value is passed as the UTF-8 bytes EA B0 80 and must land on disk as CP949 B0 A1,
        // after x=1 and ahead of the blank line that closes the section.
        QVERIFY(IniFile::writeValue(path(), "a", "z", "\xEA\xB0\x80")); // section found without case
        QVERIFY(IniFile::writeValue(path(), "B", "Y", "3"));            // key keeps its spelling
        QVERIFY(IniFile::writeValue(path(), "C", "w", "4"));            // new section at the end
        QCOMPARE(hv::test::readFile(path()),
                 QByteArray("; keep me\r\n[A]\r\nx=1\r\nz=\xB0\xA1\r\n\r\n[B]\r\ny=3\r\n[C]\r\nw=4\r\n"));
    }
    // boolValue differs from intValue on text without digits: it keeps the default, where intValue
    // gives 0. Otherwise leading digits decide, so 2x counts as 2 and is true.
    void boolValue_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("expected");
        QTest::newRow("one") << QByteArray("K=1") << false << true;
        QTest::newRow("zero") << QByteArray("K=0") << true << false;
        QTest::newRow("leading digits") << QByteArray("K=2x") << false << true;
        QTest::newRow("empty keeps default on") << QByteArray("K=") << true << true;
        QTest::newRow("empty keeps default off") << QByteArray("K=") << false << false;
        QTest::newRow("word keeps default") << QByteArray("K=yes") << true << true;
        QTest::newRow("lone sign keeps default") << QByteArray("K=-") << true << true;
        QTest::newRow("missing") << QByteArray("X=0") << true << true;
    }
    void boolValue()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, def);
        QFETCH(bool, expected);
        QVERIFY(hv::test::writeFile(path(), "[S]\r\n" + stored + "\r\n"));
        QCOMPARE(IniFile(path()).boolValue("S", "K", def), expected);
    }
    void writeKeepsEveryOtherByte()
    {
        // Quotes, spacing, bytes that are not CP949, LF and CR line ends, a last line without one.
        const QByteArray before = "; \xFF\xFE note\n[A]\r\n x = \"quoted\" \r\nk=old\r\n\xC9\x41=\xFF\r"
                                  "[B]\nName='a b'\nlast=1";
        QVERIFY(hv::test::writeFile(path(), before));
        // The edit may touch just the value on this one line. The stray bytes, mixed line ends and
        // quotes around it must come through unchanged, so decoding and encoding the whole file
        // would not do.
        QVERIFY(IniFile::writeValue(path(), "a", "K", "new"));
        QByteArray expected = before;
        expected.replace("k=old\r\n", "k=new\r\n"); // the key keeps its spelling
        QCOMPARE(hv::test::readFile(path()), expected);
        // A value written unchanged leaves even its own line alone.
        QVERIFY(IniFile::writeValue(path(), "B", "name", "a b"));
        QCOMPARE(hv::test::readFile(path()), expected);
        QVERIFY(IniFile::writeValue(path(), "B", "new", "2"));
        // last=1 had no line end, so a CRLF goes in before the new key to keep the two from
        // joining into one line.
        QCOMPARE(hv::test::readFile(path()), expected + "\r\nnew=2\r\n");
    }
    void unreadableFileIsNotWritten()
    {
        const QByteArray before = "[A]\r\nx=1\r\ny=2\r\n";
        QVERIFY(hv::test::writeFile(path(), before));
        {
            hv::test::TUnreadableFiles guard;
            // Some accounts can read a file whatever its permissions say; the case can't be set up
            // there, and QSKIP leaves the function.
            if (!guard.makeUnreadable(path()))
                QSKIP("this process can read a file without permissions");
            IniFile ini(path());
            QVERIFY(!ini.isReadable());
            QString error;
            // The write must fail here and not start from an empty file, which would lose x and y.
            QVERIFY(!IniFile::writeValue(path(), "A", "x", "9", &error));
            QVERIFY(!error.isEmpty());
        }
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(hv::test::readFile(path()), before);
        QVERIFY(IniFile(dir.filePath("none.ini")).isReadable()); // missing is not unreadable
    }
    void cp949OnDisk()
    {
        IniFile ini(path());
        // The constructor has loaded what an earlier test left in t.ini; without clear those
        // sections would be saved along with the two below.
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
        // The data starts with a zero byte, so the length is passed: a QByteArray made from the
        // pointer alone would end there and be empty. The minus 1 leaves out the terminator.
        QVERIFY(hv::test::writeFile(path(), QByteArray(damaged, sizeof damaged - 1)));
        IniFile junk(path());
        QCOMPARE(junk.value("S", "k"), QString());
    }
    // Large sections are looked up through an index kept beside the lines, small ones line by
    // line: every change must leave both telling the same as a walk over the lines would.
    void lookUpsFollowChanges_data()
    {
        QTest::addColumn<int>("filler"); // keys put before each section's own
        QTest::newRow("small sections") << 0;
        // Twenty keys, f0 to f19, take the sections past the size at which lookups change over to
        // the index; with 0 the same steps run line by line.
        QTest::newRow("large sections") << 20;
    }
    void lookUpsFollowChanges()
    {
        QFETCH(int, filler);
        QByteArray keys;
        for (int i = 0; i < filler; ++i)
            keys += "f" + QByteArray::number(i) + "=0\r\n";
        QVERIFY(hv::test::writeFile(path(), "[A]\r\n" + keys + "x=1\r\n\r\n[a]\r\n" + keys + "x=9\r\n[B]\r\n" +
                                                keys + "X=3\r\nx=4\r\n"));
        IniFile ini(path());
        QCOMPARE(ini.value("b", "x"), QStringLiteral("3")); // first key of a name in the first section
        ini.setValue("A", "y", "2");   // before the blank line that ends the section
        ini.setValue("A", "z", "5");
        for (int i = 0; i < filler; ++i) // a section made in memory, growing past the small ones
            ini.setValue("New", QStringLiteral("f%1").arg(i), "0");
        ini.setValue("New", "k", "6");
        // Differs from the line before in case and value, so it must overwrite 6 with 7 and add
        // neither a key nor a section.
        ini.setValue("NEW", "K", "7");
        QCOMPARE(ini.value("a", "Y"), QStringLiteral("2"));
        QCOMPARE(ini.value("a", "z"), QStringLiteral("5"));
        QCOMPARE(ini.value("a", "x"), QStringLiteral("1"));
        QCOMPARE(ini.value("new", "k"), QStringLiteral("7"));
        // B holds X=3 and x=4, so removal has to drop both; taking out just the first would bring
        // 4 into view.
        ini.removeKey("B", "x");
        QVERIFY(!ini.contains("B", "X"));
        ini.setValue("B", "x", "8");
        QCOMPARE(ini.value("B", "X"), QStringLiteral("8"));
        ini.removeSection("a"); // both sections of that name
        QVERIFY(!ini.contains("A", "x"));
        QCOMPARE(ini.value("New", "k"), QStringLiteral("7"));
        QVERIFY(ini.save());
        IniFile back(path());
        QCOMPARE(back.sections(), (QStringList{"B", "New"}));
        QCOMPARE(back.value("new", "K"), QStringLiteral("7"));
        QCOMPARE(back.value("b", "x"), QStringLiteral("8"));
    }

    // A value written reads back the same, also one with blanks at its ends or its own quotes.
    void valuesReadBackAsWritten_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "a b";
        QTest::newRow("trailing blank") << "a ";
        QTest::newRow("leading blank") << " a";
        QTest::newRow("vertical tab at the end") << "VIP\v";
        // Reading trims blanks and takes off a surrounding pair of quotes, so a value that has its
        // own must be stored in a form that survives this.
        QTest::newRow("in double quotes") << "\"VIP\"";
        QTest::newRow("in single quotes") << "'a'";
        QTest::newRow("one quote") << "\"";
    }
    void valuesReadBackAsWritten()
    {
        QFETCH(QString, value);
        // Starts from no file, so the constructor meets a missing one and save has to create it.
        QFile::remove(path());
        IniFile ini(path());
        ini.setValue("Group", "Member0", value);
        QVERIFY(ini.save());
        QCOMPARE(IniFile(path()).value("Group", "Member0"), value);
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
