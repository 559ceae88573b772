/*
 * Small helpers for strings, Base64, name tabs and files, without shared changing state. Text that
 * needs byte order or decoding goes through the CP949 functions, and file content is read whole
 * before it is converted.
 */
#include "app/utils.h"

#include "app/fileio.h"
#include "app/text.h"

#include <QStandardPaths>

#include <cstring>

namespace hv {
namespace {

// Covers the space and all control characters below it; wider blanks such as U+3000 stay, unlike
// with QString::trimmed.
bool isTrimmed(QChar c)
{
    return c.unicode() <= 0x20;
}

QString trimControls(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmed(s[b]))
        ++b;
    while (e > b && isTrimmed(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

QString TrimControls(const QString &text)
{
    return trimControls(text);
}

// Separators are tried in their given order, not by position: with ",;" the text "a;b,c" gives
// first "a;b" and leaves "c". Only the rest is trimmed. Without a separator, first takes
// everything and text becomes empty, which can end a caller's loop.
void SplitFirst(const QString &separators, QString &text, QString &first)
{
    for (QChar sep : separators) {
        const qsizetype pos = text.indexOf(sep);
        if (pos >= 0) {
            first = text.left(pos);
            text = trimControls(text.mid(pos + 1));
            return;
        }
    }
    first = text;
    text.clear();
}

// "a.b.7" becomes "a.b.%d"; a text without a dot gives an empty mask.
QString MakeAddressMask(const QString &dotted)
{
    const qsizetype dot = dotted.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return dotted.left(dot + 1) + QStringLiteral("%d");
}

QString FillAddressMask(const QString &mask, int number)
{
    QString out = mask;
    return out.replace(QStringLiteral("%d"), QString::number(number));
}

QByteArray Base64Encode(const QByteArray &data)
{
    return data.toBase64();
}

// Only the length is checked; a character outside the alphabet counts as 63, like '/'.
QByteArray Base64Decode(const QByteArray &text)
{
    if (text.size() % 4 != 0)
        throw Base64Error();
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        unsigned v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                v[k] = 0;
                ++pad;
                continue;
            }
            // strchr would find the terminator for a zero byte and give 64, which exceeds six
            // bits.
            const char *p = c ? strchr(Alphabet, c) : nullptr;
            v[k] = p ? static_cast<unsigned>(p - Alphabet) : 63u;
        }
        // "TWE=" gives 19, 22, 4, 0, so n is 0x4D6100; one pad drops the last byte and leaves
        // "Ma".
        const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(n & 0xFF);
    }
    return out;
}

// Returns 1 to 14 by the first syllable, or 15 for an empty name or one starting with a
// single-byte character. Each syllable is the upper bound of its tab, so the list must ascend: "박"
// sorts below "사" and gets 6, while "나" itself passes its own bound and gets 2.
int InitialSoundTab(const QString &name)
{
    static const QStringList syllables = {QStringLiteral("나"), QStringLiteral("다"), QStringLiteral("라"),
                                          QStringLiteral("마"), QStringLiteral("바"), QStringLiteral("사"),
                                          QStringLiteral("아"), QStringLiteral("자"), QStringLiteral("차"),
                                          QStringLiteral("카"), QStringLiteral("타"), QStringLiteral("파"),
                                          QStringLiteral("하")};
    const QByteArray bytes = text::toCp949(name);
    if (bytes.isEmpty() || !text::isLeadByte(static_cast<unsigned char>(bytes[0])))
        return 15;
    for (int i = 0; i < syllables.size(); ++i)
        if (text::compareBytesNoCase(text::toCp949(syllables[i]), bytes) > 0)
            return i + 1;
    return 14;
}

// An unreadable file and an empty one both give an empty string.
QString ReadTextFile(const QString &path)
{
    QByteArray content;
    if (!files::readAll(path, content))
        return {};
    return text::fromCp949(content);
}

QString DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool IsWindowsXP()
{
    return false;
}

} // namespace hv
