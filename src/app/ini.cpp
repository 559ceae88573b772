#include "app/ini.h"

#include "app/fileio.h"
#include "app/text.h"

#include <QFileInfo>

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

// Lines with their line ends (CR LF, LF or CR); a last line without one counts.
std::vector<QByteArray> splitRawLines(const QByteArray &content)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
            ++i;
        lines.push_back(content.mid(start, i + 1 - start));
        start = i + 1;
    }
    if (start < content.size())
        lines.push_back(content.mid(start));
    return lines;
}

QByteArray withoutLineEnd(const QByteArray &raw)
{
    qsizetype n = raw.size();
    while (n > 0 && (raw[n - 1] == '\n' || raw[n - 1] == '\r'))
        --n;
    return raw.left(n);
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
    FReadError.clear();
    QByteArray content;
    if (!QFileInfo::exists(FPath))
        return false;
    if (!files::readAll(FPath, content, &FReadError)) {
        if (FReadError.isEmpty())
            FReadError = QStringLiteral("읽을 수 없습니다");
        return false;
    }
    for (const QByteArray &raw : splitRawLines(content)) {
        const QString decoded = text::fromCp949(withoutLineEnd(raw));
        const QString t = decoded.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            if (close > 0) {
                FSections.push_back({t.mid(1, close - 1).trimmed(), raw, {}});
                continue;
            }
        }
        Line line;
        line.raw = raw;
        const qsizetype eq = decoded.indexOf(u'=');
        if (eq > 0 && !t.startsWith(u';') && !decoded.left(eq).trimmed().isEmpty()) {
            line.key = decoded.left(eq).trimmed();
            line.value = cleanValue(decoded.mid(eq + 1));
        }
        if (FSections.empty())
            FPreamble.push_back(line);
        else
            FSections.back().lines.push_back(line);
    }
    return true;
}

bool IniFile::save(QString *error, files::Access access) const
{
    QByteArray out;
    // A last line read without its line end gets one when something follows it.
    auto put = [&out](const QByteArray &bytes) {
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += "\r\n";
        out += bytes;
    };
    auto putLine = [&put](const Line &l) {
        if (l.changed || l.raw.isEmpty())
            put(text::toCp949(l.key + u'=' + l.value) + "\r\n");
        else
            put(l.raw);
    };
    for (const Line &l : FPreamble)
        putLine(l);
    for (const Section &s : FSections) {
        put(s.header.isEmpty() ? text::toCp949(u'[' + s.name + u']') + "\r\n" : s.header);
        for (const Line &l : s.lines)
            putLine(l);
    }
    return files::writeAtomic(FPath, out, error, access);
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

bool IniFile::hasDigits(const QString &section, const QString &key) const
{
    const QString v = value(section, key);
    const qsizetype i = !v.isEmpty() && (v[0] == u'-' || v[0] == u'+') ? 1 : 0;
    return i < v.size() && v[i] >= u'0' && v[i] <= u'9';
}

bool IniFile::boolValue(const QString &section, const QString &key, bool def) const
{
    // "AutoExe=" must not switch a feature off that is on by default.
    if (!contains(section, key) || !hasDigits(section, key))
        return def;
    return intValue(section, key, def ? 1 : 0) != 0;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        FSections.push_back({section, QByteArray(), {}});
        s = &FSections.back();
    }
    for (Line &l : s->lines) {
        if (!l.key.isEmpty() && sameName(l.key, key)) {
            if (l.value != value || l.raw.isEmpty()) {
                l.value = value;
                l.changed = true;
            }
            return;
        }
    }
    // New keys go after the section's last non-blank line, so blank separators stay at its end.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty() &&
           text::fromCp949(std::prev(pos)->raw).trimmed().isEmpty())
        --pos;
    s->lines.insert(pos, Line{QByteArray(), key, value, true});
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
                         const QString &value, QString *error)
{
    IniFile ini(path);
    if (!ini.isReadable()) {
        if (error)
            *error = ini.readError();
        return false;
    }
    ini.setValue(section, key, value);
    return ini.save(error);
}

} // namespace hv
