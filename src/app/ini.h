#pragma once
// INI files with private-profile semantics: sections and keys compare without regard to case,
// values are trimmed, writing a key keeps every other line as it was, the file is code page 949
// with CR LF. The whole file is read once into memory; save() writes it back atomically.

#include <QString>
#include <QStringList>

#include <vector>

namespace hv {

class IniFile {
public:
    IniFile() = default;
    // Reads the file (a missing or unreadable file reads as empty).
    explicit IniFile(const QString &path);

    const QString &path() const { return FPath; }
    bool reload();
    // Writes the file through a temporary file; false on failure.
    bool save(QString *error = nullptr) const;

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &def = QString()) const;
    // GetPrivateProfileInt: leading sign and digits; a missing key gives def, no digits give 0.
    int intValue(const QString &section, const QString &key, int def = 0) const;
    bool boolValue(const QString &section, const QString &key, bool def) const;

    void setValue(const QString &section, const QString &key, const QString &value);
    void setInt(const QString &section, const QString &key, int value);
    void setBool(const QString &section, const QString &key, bool value);
    void removeKey(const QString &section, const QString &key);
    void removeSection(const QString &section);
    void clear();

    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // One key written in place, the way WritePrivateProfileString does it.
    static bool writeValue(const QString &path, const QString &section, const QString &key,
                           const QString &value);

private:
    struct Line {
        QString text; // the line as read, for lines that are not key lines
        QString key;  // empty for non-key lines
        QString value;
    };
    struct Section {
        QString name;
        QString header; // the header line as read
        std::vector<Line> lines;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;

    QString FPath;
    std::vector<Line> FPreamble; // lines before the first section
    std::vector<Section> FSections;
};

} // namespace hv
