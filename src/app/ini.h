#pragma once
// INI files with private-profile semantics: sections and keys compare without regard to case,
// values are trimmed, the file is code page 949 with CR LF. The whole file is read once into
// memory; save() writes it back atomically. Lines that were not changed are written back exactly
// as they were read (quotes, spacing, line ends, bytes that are not CP949), so writing one key
// touches only that key's line.

#include "app/fileio.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace hv {

class IniFile {
public:
    IniFile() = default;
    // Reads the file. A missing file reads as empty; so does one that cannot be read, which
    // isReadable() then tells apart.
    explicit IniFile(const QString &path);

    const QString &path() const { return FPath; }
    bool reload();
    // False when the file exists but could not be read; readError() says why.
    bool isReadable() const { return FReadError.isEmpty(); }
    const QString &readError() const { return FReadError; }
    // Writes the file through a temporary file; false on failure.
    bool save(QString *error = nullptr, files::Access access = files::Access::Shared) const;

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &def = QString()) const;
    // GetPrivateProfileInt: leading sign and digits; a missing key gives def, no digits give 0.
    int intValue(const QString &section, const QString &key, int def = 0) const;
    // True when the stored number is not 0; a missing, empty or non-numeric value gives def.
    bool boolValue(const QString &section, const QString &key, bool def) const;

    void setValue(const QString &section, const QString &key, const QString &value);
    void setInt(const QString &section, const QString &key, int value);
    void setBool(const QString &section, const QString &key, bool value);
    void removeKey(const QString &section, const QString &key);
    void removeSection(const QString &section);
    void clear();

    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // One key written in place, the way WritePrivateProfileString does it. Refuses (false, with
    // the reason) to write a file that exists but cannot be read, which would lose its content.
    static bool writeValue(const QString &path, const QString &section, const QString &key,
                           const QString &value, QString *error = nullptr);

private:
    struct Line {
        QByteArray raw; // the line as read, with its line end; empty for lines made in memory
        QString key;    // empty for lines that are not key lines
        QString value;
        bool changed = false; // written from key and value instead of raw
    };
    struct Section {
        QString name;
        QByteArray header; // the header line as read, with its line end
        std::vector<Line> lines;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    bool hasDigits(const QString &section, const QString &key) const;

    QString FPath;
    QString FReadError;
    std::vector<Line> FPreamble; // lines before the first section
    std::vector<Section> FSections;
};

} // namespace hv
