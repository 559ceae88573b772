#pragma once
// Small routines shared by every subsystem (no widgets here; window helpers are in uiutils.h).

#include <QByteArray>
#include <QString>

#include <exception>

namespace hv {

// Splits off the text before the first separator. The separators are tried one after the other;
// the first that occurs at all is used. On a hit `first` gets the text before it and `text` the
// rest with spaces and control characters removed at both ends; otherwise `first` gets the whole
// text and `text` becomes empty.
void SplitFirst(const QString &separators, QString &text, QString &first);
// The text without the blanks and control characters at its ends, as SplitFirst leaves the rest.
QString TrimControls(const QString &text);

// "192.168.0.7" -> "192.168.0.%d"; empty when there is no dot.
QString MakeAddressMask(const QString &dotted);
// Format(template, n) for a template made by MakeAddressMask.
QString FillAddressMask(const QString &mask, int number);

// Standard Base64 (RFC 4648, "=" padding, no line breaks).
QByteArray Base64Encode(const QByteArray &data);
// Throws Base64Error("Base64: Incorrect string format") when the length is not a multiple of 4;
// a character outside the alphabet decodes as 63.
QByteArray Base64Decode(const QByteArray &text);

class Base64Error : public std::exception {
public:
    const char *what() const noexcept override { return "Base64: Incorrect string format"; }
};

// Tab 1..15 of the address book's initial-sound strip for a name.
int InitialSoundTab(const QString &name);

// The whole file as CP949 text, empty when it does not exist.
QString ReadTextFile(const QString &path);
// The current user's documents folder.
QString DocumentsFolder();
// Never true on this platform; kept so callers read as they were designed.
bool IsWindowsXP();

} // namespace hv
