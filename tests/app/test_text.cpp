/*
 * Checks the CP949 and other code page conversions, the byte-limited cut, the caseless comparison
 * and the file helpers against exact bytes. The table-driven tests take their rows from the method
 * of the same name ending in _data, and Qt Test runs the test body once per row. The two tests
 * that touch the disk write through the helpers and read the raw bytes back with QFile, so the
 * helpers are not checked only against themselves.
 */
#include "app/fileio.h"
#include "app/text.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace hv;

class TestText : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("abc 123") << QByteArray("abc 123");
        QTest::newRow("hangul") << QStringLiteral("가나") << QByteArray("\xB0\xA1\xB3\xAA");
        // One ASCII byte and one two-byte syllable: two UTF-16 units but three bytes, so
        // byteLength has to give 3.
        QTest::newRow("mixed") << QStringLiteral("A가") << QByteArray("A\xB0\xA1");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(text::toCp949(text), bytes);
        QCOMPARE(text::fromCp949(bytes), text);
        QCOMPARE(text::byteLength(text), bytes.size());
    }
    void unmappableAndBroken()
    {
        // The literal is split before the b because a hex escape takes in every hex digit that
        // follows it.
        QCOMPARE(text::toCp949(QStringLiteral("a\u20ACb")), QByteArray("a\xA2\xE6"
                                                                       "b"));      // euro is in CP949
        QCOMPARE(text::toCp949(QStringLiteral("a\u0E01b")), QByteArray("a?b"));    // Thai is not
        QCOMPARE(text::fromCp949(QByteArray("a\xB0")), QStringLiteral("a\uFFFD")); // cut in half
        QCOMPARE(text::toCp949(QString::fromUcs4(U"a\U0001F600b")),
                 QByteArray("a?b")); // one '?' per character
    }
    void otherCodePages_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("western") << QByteArray("CP1252") << QByteArray("caf\xE9 \x80")
                                 << QStringLiteral("café €");
        QTest::newRow("mac") << QByteArray("MACINTOSH") << QByteArray("caf\x8E") << QStringLiteral("café");
        // 0x81 has no character in CP1252; decoding puts U+FFFD in its place and goes on with the
        // z.
        QTest::newRow("invalid byte")
            << QByteArray("CP1252") << QByteArray("a\x81z") << QStringLiteral("a\uFFFDz");
        QTest::newRow("empty") << QByteArray("CP1252") << QByteArray() << QString();
    }
    void otherCodePages()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const text::TCodePage codePage(name);
        QVERIFY(codePage.isValid());
        QCOMPARE(codePage.decode(bytes), text);
        QCOMPARE(codePage.decode(bytes), text); // the converter starts afresh each time
        QVERIFY(!text::TCodePage("NO-SUCH-CODE-PAGE").isValid());
    }
    void cutToBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << QStringLiteral("가나") << 4 << QStringLiteral("가나");
        // The first syllable fills bytes 1 and 2; the second would need 3 and 4, so one of the
        // three allowed bytes stays unused.
        QTest::newRow("never half") << QStringLiteral("가나") << 3 << QStringLiteral("가");
        QTest::newRow("ascii") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc");
        // The syllable would end at byte 3, over the limit of 2. The cut stops there, although the
        // b after it would have fitted.
        QTest::newRow("mixed") << QStringLiteral("a가b") << 2 << QStringLiteral("a");
        QTest::newRow("zero") << QStringLiteral("a") << 0 << QString();
    }
    void cutToBytes()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, expected);
        QCOMPARE(text::cutToBytes(text, max), expected);
    }
    void compareNoCase()
    {
        QCOMPARE(text::compareBytesNoCase(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
        QVERIFY(text::compareBytesNoCase(QStringLiteral("abc"), QStringLiteral("abd")) < 0);
        QVERIFY(text::compareBytesNoCase(QStringLiteral("김"), QStringLiteral("나")) < 0);
        // Holds only if bytes compare as unsigned: z is 0x7A and the syllable starts with 0xB0,
        // which is negative as a signed char.
        QVERIFY(text::compareBytesNoCase(QStringLiteral("z"), QStringLiteral("가")) < 0);
        QVERIFY(text::compareBytesNoCase(QStringLiteral("ab"), QStringLiteral("a")) > 0);
    }
    void linesOnDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        QVERIFY(text::writeLines(path, {QStringLiteral("가=1"), QString(), QStringLiteral("b")}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Opened without the Text flag, so the line ends show as written: CRLF after every line,
        // the blank and the last one included.
        QCOMPARE(f.readAll(), QByteArray("\xB0\xA1=1\r\n\r\nb\r\n"));
        QStringList lines;
        QVERIFY(text::readLines(path, lines));
        // The CRLF at the end of the file closes the third line and does not start an empty
        // fourth.
        QCOMPARE(lines, QStringList({QStringLiteral("가=1"), QString(), QStringLiteral("b")}));
        QCOMPARE(text::splitLines("a\nb\rc\r\nd"), QStringList({"a", "b", "c", "d"}));
        QVERIFY(!text::readLines(dir.filePath("missing"), lines));
    }
    void atomicWriteOverReadOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.tmp");
        QVERIFY(files::writeAtomic(path, "one"));
        files::setReadOnly(path, true);
        QVERIFY(files::isReadOnly(path));
        // The read-only flag must not stop the replacement.
        QVERIFY(files::writeAtomic(path, "two"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("two"));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files) == QStringList{"r.tmp"}); // no temp left
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
