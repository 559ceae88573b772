#pragma once
// Code page 949 text: the program's files are CP949 on disk and QString in memory.
// Byte widths, byte cuts and byte comparisons all count CP949 bytes.

#include "app/fileio.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace hv::text {

// Characters that CP949 cannot hold become '?'.
QByteArray toCp949(const QString &text);
// Bytes that are not valid CP949 become U+FFFD.
QString fromCp949(const QByteArray &bytes);

// Number of CP949 bytes of the text.
int byteLength(const QString &text);
// The longest prefix of the text that fits in maxBytes CP949 bytes; never half a character.
QString cutToBytes(const QString &text, int maxBytes);
// True when the byte is the lead byte of a CP949 double-byte character.
bool isLeadByte(unsigned char byte);

// Compares the CP949 bytes of a and b, ASCII letters without regard to case (<0, 0, >0).
int compareBytesNoCase(const QString &a, const QString &b);
int compareBytesNoCase(const QByteArray &a, const QByteArray &b);

// The 1-based line of the content that is not CP949 text, 0 when all of it is. Bytes that are not
// CP949 make a line so; so does content that is entirely UTF-8 in which UTF-8 reads Korean letters
// (a file saved as UTF-8 whose bytes happen to pair up as CP949): the first line with non-ASCII
// characters. CP949 text can be valid UTF-8 of other letters ("친척"), which stays CP949.
qsizetype firstLineNotCp949(const QByteArray &content);
// The same for content already split with splitLines.
qsizetype firstLineNotCp949(const QByteArray &content, const QStringList &lines);

// Splits CP949 file content into lines (CR LF, LF or CR end a line; a last line without an end
// counts; the empty file has no lines).
QStringList splitLines(const QByteArray &content);
// Joins lines, each followed by CR LF, as CP949 bytes.
QByteArray joinLines(const QStringList &lines);

// Reads a whole CP949 text file as lines; false (and no lines) when it cannot be read.
bool readLines(const QString &path, QStringList &lines);
// Writes lines as CP949 with CR LF through a temporary file and a rename.
bool writeLines(const QString &path, const QStringList &lines, QString *error = nullptr,
                files::Access access = files::Access::Shared);

class Converter;

// Text in another code page, such as the one-byte texts of old workbooks. The name is the
// system's (iconv's) name of the code page, "CP1252" say; bytes not valid in it become U+FFFD.
// One decoder serves one thread.
class TCodePage {
public:
    explicit TCodePage(const QByteArray &name);
    ~TCodePage();
    TCodePage(const TCodePage &) = delete;
    TCodePage &operator=(const TCodePage &) = delete;

    // False when the system does not know the code page.
    bool isValid() const;
    QString decode(const QByteArray &bytes) const;

private:
    std::unique_ptr<Converter> FConverter;
};

} // namespace hv::text
