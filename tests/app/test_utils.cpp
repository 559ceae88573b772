/*
 * Checks small text helpers against tables: cutting a field off a string, turning an address into
 * a pattern for its last part, Base64 both ways, and the tab number for a name. Qt Test calls a
 * _data slot first and then runs the slot of the same name once per row, with QFETCH reading the
 * row by column name. The tests share no state, so rows can be added or reordered freely.
 */
#include "app/utils.h"

#include <QtTest>

class TestUtils : public QObject {
    Q_OBJECT
private slots:
    void splitFirst_data()
    {
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("rest");
        QTest::newRow("pipe") << "|"
                              << "a|b|c"
                              << "a"
                              << "b|c";
        QTest::newRow("rest trimmed, first kept") << "|"
                                                  << " a |  b c \t"
                                                  << " a "
                                                  << "b c";
        QTest::newRow("none") << "|"
                              << "abc"
                              << "abc"
                              << "";
        QTest::newRow("empty") << "|"
                               << ""
                               << ""
                               << "";
        // The order of the separators decides, not their position in the text: the dot comes
        // earlier in 1.2|3, yet the cut is made at the bar because the bar is listed first.
        QTest::newRow("first separator that occurs wins") << "|."
                                                          << "1.2|3"
                                                          << "1.2"
                                                          << "3";
        QTest::newRow("second tried when first absent") << "|."
                                                        << "1.2.3"
                                                        << "1"
                                                        << "2.3";
        QTest::newRow("trailing") << "."
                                  << "10."
                                  << "10"
                                  << "";
    }
    // SplitFirst consumes its text argument: the piece before the separator goes to got and text
    // itself is left holding the trimmed remainder, so both are compared.
    void splitFirst()
    {
        QFETCH(QString, separators);
        QFETCH(QString, text);
        QFETCH(QString, first);
        QFETCH(QString, rest);
        QString got;
        hv::SplitFirst(separators, text, got);
        QCOMPARE(got, first);
        QCOMPARE(text, rest);
    }
    void addressMask_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mask");
        QTest::newRow("private") << "192.168.0.7"
                                 << "192.168.0.%d";
        QTest::newRow("254") << "10.0.0.254"
                             << "10.0.0.%d";
        QTest::newRow("no dot") << "abc"
                                << "";
        QTest::newRow("trailing dot") << "1.2.3."
                                      << "1.2.3.%d";
    }
    void addressMask()
    {
        QFETCH(QString, address);
        QFETCH(QString, mask);
        QCOMPARE(hv::MakeAddressMask(address), mask);
        // An address without a dot gives an empty mask, which has nothing to fill. Otherwise the
        // two characters of %d make way for the number, so 192.168.0.%d becomes 192.168.0.5.
        if (!mask.isEmpty())
            QCOMPARE(hv::FillAddressMask(mask, 5), mask.left(mask.size() - 2) + "5");
    }
    void base64_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one pad") << QByteArray("ab") << QByteArray("YWI=");
        QTest::newRow("two pads") << QByteArray("a") << QByteArray("YQ==");
        // 0xFF splits into 111111 and 11, the latter filled up with zeros to 110000. That is 63
        // and 48, written / and w.
        QTest::newRow("zero bits before pad") << QByteArray("\xFF", 1) << QByteArray("/w==");
        // These 24 bits are four groups of 111110, each 62, which is written +.
        QTest::newRow("full") << QByteArray("\xFB\xEF\xBE", 3) << QByteArray("++++");
    }
    void base64()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, encoded);
        QCOMPARE(hv::Base64Encode(plain), encoded);
        QCOMPARE(hv::Base64Decode(encoded), plain);
    }
    void base64Errors()
    {
        try {
            hv::Base64Decode("abcde");
            QFAIL("five characters must not decode");
        } catch (const hv::Base64Error &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Base64: Incorrect string format"));
        }
        // With * read as 63 and A as 0, the first eight bits are 11111100, which is 0xFC.
        QCOMPARE(hv::Base64Decode("*A=="), QByteArray("\xFC", 1)); // outside the alphabet reads as 63
    }
    void initialSoundTab_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("tab");
        QTest::newRow("kim") << QStringLiteral("김") << 1;
        QTest::newRow("na") << QStringLiteral("나") << 2;
        // ㅂ is the sixth basic consonant; the doubled ㄲ and ㄸ, which come before it in Unicode
        // order, take no number.
        QTest::newRow("park") << QStringLiteral("박") << 6;
        QTest::newRow("hong") << QStringLiteral("홍") << 14;
        // 하 is the first syllable in Unicode that starts with ㅎ, so it pins the lower edge of tab
        // 14.
        QTest::newRow("ha") << QStringLiteral("하") << 14;
        // Names that do not start with a Hangul syllable, the empty name included, share tab 15.
        QTest::newRow("latin") << QStringLiteral("Smith") << 15;
        QTest::newRow("digit") << QStringLiteral("010") << 15;
        QTest::newRow("empty") << QString() << 15;
    }
    void initialSoundTab()
    {
        QFETCH(QString, name);
        QFETCH(int, tab);
        QCOMPARE(hv::InitialSoundTab(name), tab);
    }
};

QTEST_GUILESS_MAIN(TestUtils)
#include "test_utils.moc"
