#pragma once
// INI files with private-profile semantics: sections and keys compare without regard to case,
// values are trimmed, the file is code page 949 with CR LF. The whole file is read once into
// memory; save() writes it back atomically. Lines that were not changed are written back exactly
// as they were read (quotes, spacing, line ends, bytes that are not CP949), so writing one key
// touches only that key's line.

#include "app/fileio.h"

#include <QByteArray>
#include <QHash>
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
    // A section or key name as the index holds it: equal without regard to case, hashed on its
    // folded characters, so that a look-up allocates nothing.
    struct Name {
        QString text;
        friend bool operator==(const Name &a, const Name &b)
        {
            // Simple case folding keeps the length, so names of other lengths are never equal.
            return a.text.size() == b.text.size() && a.text.compare(b.text, Qt::CaseInsensitive) == 0;
        }
        size_t hash(size_t seed) const;
        friend size_t qHash(const Name &name, size_t seed = 0) { return name.hash(seed); }
    };
    struct Line {
        QByteArray raw; // the line as read, with its line end (a view of FContent); empty for lines made in memory
        QString key;    // empty for lines that are not key lines
        QString value;
        bool changed = false; // written from key and value instead of raw
    };
    struct Section {
        QString name;
        QByteArray header; // the header line as read, with its line end
        std::vector<Line> lines;
        // Folded key -> its first line, built on the first look-up: files with a hundred thousand
        // keys are read key by key.
        mutable QHash<Name, size_t> keyIndex;
        mutable bool keyIndexValid = false;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    const Line *findLine(const QString &section, const QString &key) const;
    void forgetSections();
    bool hasDigits(const QString &section, const QString &key) const;

    QString FPath;
    QString FReadError;
    QByteArray FContent; // the file as read; the raw lines point into it
    std::vector<Line> FPreamble; // lines before the first section
    std::vector<Section> FSections;
    // Folded name -> the first section of that name; built on the first look-up.
    mutable QHash<Name, size_t> FSectionIndex;
    mutable bool FSectionIndexValid = false;
};

} // namespace hv
