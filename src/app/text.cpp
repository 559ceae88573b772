#include "app/text.h"

#include "app/fileio.h"

#include <QStringDecoder>

#include <algorithm>

#include <cerrno>
#include <iconv.h>

namespace hv::text {

// An iconv converter from one code page to another. Its descriptor is not shareable between
// threads: CP949 has one converter per direction and thread.
class Converter {
public:
    Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    bool isValid() const { return cd != reinterpret_cast<iconv_t>(-1); }
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts `in`; at a sequence it cannot convert, skips `skipIn` input bytes and appends
    // `replacement` to the output.
    QByteArray run(const QByteArray &in, int skipIn, const QByteArray &replacement) const
    {
        QByteArray out;
        if (cd == reinterpret_cast<iconv_t>(-1))
            return out;
        // The descriptor is reused by later calls on this thread, so each run starts from the
        // initial state.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 2 + 16);
        char *src = const_cast<char *>(in.constData());
        size_t srcLeft = static_cast<size_t>(in.size());
        char *dst = out.data();
        size_t dstLeft = static_cast<size_t>(out.size());
        while (srcLeft > 0) {
            size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            if (r != static_cast<size_t>(-1))
                break;
            // iconv has already moved src and dst past what it converted. Resizing may move the
            // buffer, so dst is rebuilt from its offset and the conversion goes on where it
            // stopped.
            if (errno == E2BIG) {
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = static_cast<size_t>(out.size() - used);
                continue;
            }
            // EILSEQ or EINVAL (truncated input): replace and go on.
            size_t skip = std::min(srcLeft, static_cast<size_t>(skipIn));
            // From UTF-16, a character outside the basic plane is a surrogate pair: skip it whole.
            if (skipIn == 2 && srcLeft >= 4 && (static_cast<unsigned char>(src[1]) & 0xFC) == 0xD8)
                skip = 4;
            // U+1F600 is the bytes 3D D8 00 DE: all four are skipped and one replacement is
            // written. Skipping two would leave the low surrogate to fail again.
            src += skip;
            srcLeft -= skip;
            if (dstLeft < static_cast<size_t>(replacement.size()) + 8) {
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2 + replacement.size() + 8);
                dst = out.data() + used;
                dstLeft = static_cast<size_t>(out.size() - used);
            }
            memcpy(dst, replacement.constData(), static_cast<size_t>(replacement.size()));
            dst += replacement.size();
            dstLeft -= static_cast<size_t>(replacement.size());
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(dst - out.data());
        return out;
    }

private:
    iconv_t cd;
};

namespace {

// ASCII characters have the same codes in Latin-1 and CP949, so the callers can skip iconv for
// such text. An empty text counts as ASCII.
bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

const Converter &encoder()
{
    thread_local Converter c("CP949", "UTF-16LE");
    return c;
}

const Converter &decoder()
{
    thread_local Converter c("UTF-16LE", "CP949");
    return c;
}

} // namespace

QByteArray toCp949(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // A character CP949 lacks is one UTF-16 unit here (surrogate pairs give two '?', acceptable).
    return encoder().run(utf16, 2, QByteArrayLiteral("?"));
}

namespace {

// Bytes to text; invalid bytes become U+FFFD.
QString decodeWith(const Converter &converter, const QByteArray &bytes)
{
    static const QByteArray replacement("\xFD\xFF", 2); // U+FFFD in UTF-16LE
    const QByteArray utf16 = converter.run(bytes, 1, replacement);
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

} // namespace

QString fromCp949(const QByteArray &bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    return decodeWith(decoder(), bytes);
}

TCodePage::TCodePage(const QByteArray &name)
    : FConverter(std::make_unique<Converter>("UTF-16LE", name.constData()))
{
}

TCodePage::~TCodePage() = default;

bool TCodePage::isValid() const
{
    return FConverter->isValid();
}

QString TCodePage::decode(const QByteArray &bytes) const
{
    return decodeWith(*FConverter, bytes);
}

bool isLeadByte(unsigned char byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

int byteLength(const QString &text)
{
    if (isAscii(text))
        return static_cast<int>(text.size());
    return static_cast<int>(toCp949(text).size());
}

// Walks from the start, because a second byte can lie in the lead byte range too. For "가나" (4
// bytes) and maxBytes 3, pos reaches 2, the next step would reach 4, and "가" is returned. A cut
// text comes back from CP949 with "?" for characters it lacks; a text that fits is returned
// unchanged.
QString cutToBytes(const QString &text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (isAscii(text))
        return text.left(maxBytes);
    const QByteArray bytes = toCp949(text);
    if (bytes.size() <= maxBytes)
        return text;
    int pos = 0;
    while (pos < bytes.size()) {
        const int width = isLeadByte(static_cast<unsigned char>(bytes[pos])) ? 2 : 1;
        if (pos + width > maxBytes)
            break;
        pos += width;
    }
    return fromCp949(bytes.left(pos));
}

// Bytes are compared unsigned, so Korean characters, whose lead bytes are 0x81 or more, sort after
// ASCII. When the common part is equal the shorter one comes first: "ab" before "ABC".
int compareBytesNoCase(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compareBytesNoCase(const QString &a, const QString &b)
{
    return compareBytesNoCase(toCp949(a), toCp949(b));
}

// CR and LF are below every second byte of a CP949 character, so the raw bytes can be searched
// without cutting one in half. "a\r\n\nb" gives "a", "" and "b".
QStringList splitLines(const QByteArray &content)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = content.size();
    const char *d = content.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] == '\n' || d[i] == '\r') {
            lines.append(fromCp949(QByteArray::fromRawData(d + start, i - start)));
            if (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(fromCp949(QByteArray(d + start, n - start)));
    return lines;
}

qsizetype firstLineNotCp949(const QByteArray &content)
{
    return isAscii(content) ? 0 : firstLineNotCp949(content, splitLines(content));
}

qsizetype firstLineNotCp949(const QByteArray &content, const QStringList &lines)
{
    if (isAscii(content))
        return 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QChar::ReplacementCharacter))
            return i + 1;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(content);
    if (utf8.hasError())
        return 0;
    // Korean saved as UTF-8 reads as Hangul there. CP949 text can pass as UTF-8 of other letters
    // ("친척" is C4A3 C3B4, which UTF-8 reads as "Ä£Ã´"): that is CP949 all the same.
    const auto hangul = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F);
    };
    if (std::none_of(decoded.cbegin(), decoded.cend(), hangul))
        return 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!isAscii(lines[i]))
            return i + 1;
    return 0;
}

QByteArray joinLines(const QStringList &lines)
{
    // The estimate counts one byte per UTF-16 unit; Korean needs two, so the buffer may still
    // grow.
    QByteArray out;
    qsizetype estimate = 0;
    for (const QString &l : lines)
        estimate += l.size() + 2;
    out.reserve(estimate);
    for (const QString &l : lines) {
        out += toCp949(l);
        out += "\r\n";
    }
    return out;
}

bool readLines(const QString &path, QStringList &lines)
{
    QByteArray content;
    lines.clear();
    if (!files::readAll(path, content))
        return false;
    lines = splitLines(content);
    return true;
}

bool writeLines(const QString &path, const QStringList &lines, QString *error, files::Access access)
{
    return files::writeAtomic(path, joinLines(lines), error, access);
}

} // namespace hv::text
