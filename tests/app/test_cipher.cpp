/*
 * Checks the settings encryption from the inside out. The block cipher and the digest are first
 * held against known answers, then the two are combined by hand to predict the first byte of an
 * enciphered text. On that basis whole strings are encoded and decoded again, both with a key
 * given here and through the application's own pair of functions. Input that is not valid Base64
 * must throw.
 */
#include "app/cipher.h"
#include "app/utils.h"

#include <QtTest>

using hv::SettingsCipher;

class TestCipher : public QObject {
    Q_OBJECT
private slots:
    void blowfishKnownAnswers_data()
    {
        // All three values are hex text, two digits to a byte, so longKey.left(32) is a 16-byte
        // key.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("zero") << QByteArray("0000000000000000") << QByteArray("0000000000000000")
                              << QByteArray("4EF997456198DD78");
        QTest::newRow("ones") << QByteArray("FFFFFFFFFFFFFFFF") << QByteArray("FFFFFFFFFFFFFFFF")
                              << QByteArray("51866FD5B85ECB8A");
        // Variable key lengths, among them the 160-bit length the settings key has.
        const QByteArray longKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
        QTest::newRow("16 bytes") << longKey.left(32) << QByteArray("FEDCBA9876543210")
                                  << QByteArray("93142887EE3BE15C");
        QTest::newRow("20 bytes") << longKey.left(40) << QByteArray("FEDCBA9876543210")
                                  << QByteArray("10851C0E3858DA9F");
        QTest::newRow("24 bytes") << longKey << QByteArray("FEDCBA9876543210")
                                  << QByteArray("05044B62FA52D080");
    }
    void blowfishKnownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        std::array<unsigned char, 8> block;
        const QByteArray p = QByteArray::fromHex(plain);
        // std::copy does not check the size of the target, so each plain value must be exactly 16
        // hex digits, the 8 bytes of a block.
        std::copy(p.begin(), p.end(), block.begin());
        const auto out = SettingsCipher::encryptBlock(QByteArray::fromHex(key), block);
        // toHex writes lower case and the table upper case.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), 8).toHex().toUpper(), cipher);
    }
    void sha1KnownAnswers()
    {
        QCOMPARE(SettingsCipher::sha1("abc").toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
        QCOMPARE(SettingsCipher::sha1("").toHex(), QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    }
    void feedbackUsesTheDigestKeyAndTheOnesRegister()
    {
        // First output byte = plain XOR first byte of E(E(FF..FF)) under SHA-1(key text).
        const QByteArray key = SettingsCipher::sha1("Abcde");
        std::array<unsigned char, 8> ones;
        ones.fill(0xFF);
        const auto reg = SettingsCipher::encryptBlock(key, ones);
        const auto stream = SettingsCipher::encryptBlock(key, reg);
        SettingsCipher cipher("Abcde");
        QCOMPARE(static_cast<unsigned char>(cipher.encipher("A")[0]),
                 static_cast<unsigned char>('A' ^ stream[0]));
        // The second byte depends on the first cipher byte (feedback), not on the plain text.
        const QByteArray a = cipher.encipher("AB"), b = cipher.encipher("AC");
        QCOMPARE(a[0], b[0]);
        QVERIFY(a[1] != b[1]);
    }
    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << QString();
        QTest::newRow("digits") << QStringLiteral("01012345678");
        QTest::newRow("hangul") << QStringLiteral("서울시 강남구 역삼동|127.1|37.5|100|200");
        QTest::newRow("account") << QStringLiteral("0|user|p@ss w0rd");
        // This runs over many 8-byte blocks.
        QTest::newRow("long") << QString(300, u'x');
    }
    void roundTrip()
    {
        QFETCH(QString, plain);
        SettingsCipher cipher("Abcde");
        const QString stored = cipher.encode(plain);
        QCOMPARE(stored.isEmpty(), plain.isEmpty());
        QCOMPARE(cipher.encode(plain), stored); // the register restarts for every value
        QCOMPARE(cipher.decode(stored), plain);
        QCOMPARE(hv::DecodeSetting(hv::EncodeSetting(plain)), plain);
        // Another key must give another text. An empty value is left out because it is stored as
        // an empty string.
        if (!plain.isEmpty())
            QVERIFY(stored != SettingsCipher("Abcdf").encode(plain));
    }
    void badBase64Throws()
    {
        SettingsCipher cipher("Abcde");
        // Five characters cannot be Base64: four make three bytes, and the one left over holds
        // only six bits.
        QVERIFY_THROWS_EXCEPTION(hv::Base64Error, cipher.decode(QStringLiteral("abcde")));
    }
};

QTEST_GUILESS_MAIN(TestCipher)
#include "test_cipher.moc"
