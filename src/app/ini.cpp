#include "app/ini.h"

#include "app/fileio.h"
#include "app/text.h"

#include <limits>

namespace hv {
namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Values keep their inner text; blanks at both ends go, and one pair of enclosing quotes.
QString cleanValue(const QString &raw)
{
    QString v = raw.trimmed();
    if (v.size() >= 2 &&
        ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\'')))
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

IniFile::IniFile(const QString &path) : FPath(path)
{
    reload();
}

bool IniFile::reload()
{
    FPreamble.clear();
    FSections.clear();
    QStringList lines;
    const bool ok = text::readLines(FPath, lines);
    for (const QString &raw : lines) {
        const QString t = raw.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            if (close > 0) {
                FSections.push_back({t.mid(1, close - 1).trimmed(), raw, {}});
                continue;
            }
        }
        Line line;
        const qsizetype eq = raw.indexOf(u'=');
        if (eq > 0 && !t.startsWith(u';') && !raw.left(eq).trimmed().isEmpty()) {
            line.key = raw.left(eq).trimmed();
            line.value = cleanValue(raw.mid(eq + 1));
        } else {
            line.text = raw;
        }
        if (FSections.empty())
            FPreamble.push_back(line);
        else
            FSections.back().lines.push_back(line);
    }
    return ok;
}

bool IniFile::save(QString *error) const
{
    QStringList out;
    auto put = [&out](const Line &l) { out << (l.key.isEmpty() ? l.text : l.key + u'=' + l.value); };
    for (const Line &l : FPreamble)
        put(l);
    for (const Section &s : FSections) {
        out << (s.header.isEmpty() ? u'[' + s.name + u']' : s.header);
        for (const Line &l : s.lines)
            put(l);
    }
    return text::writeLines(FPath, out, error);
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    for (Section &s : FSections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    return const_cast<IniFile *>(this)->findSection(name);
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty() && sameName(l.key, key))
                return true;
    return false;
}

QString IniFile::value(const QString &section, const QString &key, const QString &def) const
{
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty() && sameName(l.key, key))
                return l.value;
    return def;
}

int IniFile::intValue(const QString &section, const QString &key, int def) const
{
    if (!contains(section, key))
        return def;
    const QString v = value(section, key);
    qsizetype i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+'))
        negative = v[i++] == u'-';
    qint64 n = 0;
    for (; i < v.size() && v[i].isDigit() && v[i].unicode() < 0x80; ++i) {
        n = n * 10 + (v[i].unicode() - '0');
        if (n > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return static_cast<int>(negative ? -n : n);
}

bool IniFile::boolValue(const QString &section, const QString &key, bool def) const
{
    return intValue(section, key, def ? 1 : 0) != 0;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        FSections.push_back({section, QString(), {}});
        s = &FSections.back();
    }
    for (Line &l : s->lines) {
        if (!l.key.isEmpty() && sameName(l.key, key)) {
            l.value = value;
            return;
        }
    }
    // New keys go after the section's last non-blank line, so blank separators stay at its end.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty() &&
           std::prev(pos)->text.trimmed().isEmpty())
        --pos;
    s->lines.insert(pos, Line{QString(), key, value});
}

void IniFile::setInt(const QString &section, const QString &key, int value)
{
    setValue(section, key, QString::number(value));
}

void IniFile::setBool(const QString &section, const QString &key, bool value)
{
    setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    if (Section *s = findSection(section))
        std::erase_if(s->lines, [&](const Line &l) { return !l.key.isEmpty() && sameName(l.key, key); });
}

void IniFile::removeSection(const QString &section)
{
    std::erase_if(FSections, [&](const Section &s) { return sameName(s.name, section); });
}

void IniFile::clear()
{
    FPreamble.clear();
    FSections.clear();
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &s : FSections)
        names << s.name;
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty())
                names << l.key;
    return names;
}

bool IniFile::writeValue(const QString &path, const QString &section, const QString &key,
                         const QString &value)
{
    IniFile ini(path);
    ini.setValue(section, key, value);
    return ini.save();
}

} // namespace hv
