#pragma once
// The settings file's cipher for personal values: Blowfish keyed with the SHA-1 digest of a
// short key text, 8-bit cipher feedback restarted for every value, Base64 on the outside.

#include <QByteArray>
#include <QString>

#include <array>

namespace hv {

class SettingsCipher {
public:
    explicit SettingsCipher(const QByteArray &keyText);
    ~SettingsCipher();
    SettingsCipher(const SettingsCipher &) = delete;
    SettingsCipher &operator=(const SettingsCipher &) = delete;

    QByteArray encipher(const QByteArray &plain) const;
    QByteArray decipher(const QByteArray &cipher) const;

    // Stored form: CP949 bytes enciphered, then Base64. Empty stays empty.
    QString encode(const QString &plain) const;
    // Throws Base64Error for text that is not Base64 (length not a multiple of 4).
    QString decode(const QString &stored) const;

    // One raw Blowfish block with an arbitrary key, for known-answer checks of the primitive.
    static std::array<unsigned char, 8> encryptBlock(const QByteArray &key,
                                                     const std::array<unsigned char, 8> &block);
    static QByteArray sha1(const QByteArray &data);

private:
    QByteArray feedback(const QByteArray &in, bool decipher) const;
    struct Key;
    Key *FKey;
    std::array<unsigned char, 8> FInitialRegister{};
};

// With the cipher key text of the service settings.
QString EncodeSetting(const QString &plain);
QString DecodeSetting(const QString &stored); // throws Base64Error for bad Base64

} // namespace hv
