/*
 * Enciphers single settings values to printable text and back. encode converts to CP949, enciphers
 * and applies Base64; decode undoes these steps in reverse order. Both directions run through
 * feedback(), which starts from the same register for every value, so values can be read in any
 * order. EncodeSetting and DecodeSetting share one cipher per thread, built from the key text of
 * the service settings.
 */
#include "app/cipher.h"

#include "app/services.h"
#include "app/text.h"
#include "app/utils.h"

// Blowfish is only reachable through the low-level interface in OpenSSL 3 (EVP needs the legacy
// provider for it); the low-level calls are deprecated but present.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>

namespace hv {

struct SettingsCipher::Key {
    BF_KEY bf;
};

namespace {

void encryptWith(const BF_KEY &key, const unsigned char in[8], unsigned char out[8])
{
    BF_ecb_encrypt(in, out, &key, BF_ENCRYPT);
}

} // namespace

QByteArray SettingsCipher::sha1(const QByteArray &data)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()), digest);
    return QByteArray(reinterpret_cast<const char *>(digest), SHA_DIGEST_LENGTH);
}

std::array<unsigned char, 8> SettingsCipher::encryptBlock(const QByteArray &key,
                                                          const std::array<unsigned char, 8> &block)
{
    // The key is used as given here, while the constructor digests its key text first.
    BF_KEY bf;
    BF_set_key(&bf, static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(key.constData()));
    std::array<unsigned char, 8> out{};
    encryptWith(bf, block.data(), out.data());
    return out;
}

SettingsCipher::SettingsCipher(const QByteArray &keyText) : FKey(new Key)
{
    // The 20 digest bytes are the Blowfish key, and the block of eight 0xFF bytes enciphered with
    // it is the starting register. Both follow from the key text alone, so the same text and key
    // text give the same stored value.
    const QByteArray digest = sha1(keyText);
    BF_set_key(&FKey->bf, static_cast<int>(digest.size()),
               reinterpret_cast<const unsigned char *>(digest.constData()));
    unsigned char ones[8];
    memset(ones, 0xFF, sizeof ones);
    encryptWith(FKey->bf, ones, FInitialRegister.data());
}

SettingsCipher::~SettingsCipher()
{
    delete FKey;
}

// 8-bit cipher feedback: the register always takes in the cipher byte, which is the output when
// enciphering and the input when deciphering.
QByteArray SettingsCipher::feedback(const QByteArray &in, bool decipher) const
{
    std::array<unsigned char, 8> reg = FInitialRegister;
    QByteArray out(in.size(), Qt::Uninitialized);
    unsigned char stream[8];
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Each byte costs one block operation, of which only the first output byte is used. No
        // padding is needed, and the result is as long as the input.
        encryptWith(FKey->bf, reg.data(), stream);
        const unsigned char byte = static_cast<unsigned char>(in[i]);
        const unsigned char result = byte ^ stream[0];
        out[i] = static_cast<char>(result);
        // The register drops its oldest byte and takes the cipher byte at the end: r0 to r7 become
        // r1 to r7 and the cipher byte. Feeding the plain byte instead would garble what follows
        // when deciphering.
        memmove(reg.data(), reg.data() + 1, 7);
        reg[7] = decipher ? byte : result;
    }
    return out;
}

QByteArray SettingsCipher::encipher(const QByteArray &plain) const
{
    return feedback(plain, false);
}

QByteArray SettingsCipher::decipher(const QByteArray &cipher) const
{
    return feedback(cipher, true);
}

QString SettingsCipher::encode(const QString &plain) const
{
    if (plain.isEmpty())
        return {};
    return QString::fromLatin1(Base64Encode(encipher(text::toCp949(plain))));
}

QString SettingsCipher::decode(const QString &stored) const
{
    if (stored.isEmpty())
        return {};
    return text::fromCp949(decipher(Base64Decode(stored.toLatin1())));
}

namespace {

const SettingsCipher &sharedCipher()
{
    // Key schedules are costly to build; keep one until the key text setting changes.
    thread_local std::unique_ptr<SettingsCipher> cipher;
    thread_local QByteArray keyText;
    const QByteArray wanted = services().CipherKeyText.toLatin1();
    // The returned reference lasts until a later call on the same thread finds another key text
    // and replaces the cipher.
    if (!cipher || keyText != wanted) {
        cipher = std::make_unique<SettingsCipher>(wanted);
        keyText = wanted;
    }
    return *cipher;
}

} // namespace

QString EncodeSetting(const QString &plain)
{
    return sharedCipher().encode(plain);
}

QString DecodeSetting(const QString &stored)
{
    return sharedCipher().decode(stored);
}

} // namespace hv
