#include "app/ini.h"

#include "app/fileio.h"
#include "app/text.h"

#include <QFileInfo>

#include <limits>

namespace hv {
namespace {

// Sections of at most this many lines have no key index.
constexpr size_t SmallSectionLines = 8;

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Values keep their inner text; blanks at both ends go, and one pair of enclosing quotes.
template <typename View> QString cleanValue(View raw)
{
    View v = raw.trimmed();
    if (v.size() >= 2 && ((QChar(v.front()) == u'"' && QChar(v.back()) == u'"') ||
                          (QChar(v.front()) == u'\'' && QChar(v.back()) == u'\'')))
        v = v.mid(1, v.size() - 2);
    return v.toString();
}

// A value as written: in quotes when reading would otherwise lose its blanks at either end or its
// own enclosing quotes.
QString storedValue(const QString &value)
{
    const bool quoted = value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                                              (value.front() == u'\'' && value.back() == u'\''));
    if (quoted || value.trimmed().size() != value.size())
        return u'"' + value + u'"';
    return value;
}

// Calls f(line with its line end, line without it) for each line (CR LF, LF or CR end a line; a
// last line without one counts). The views point into content.
template <typename F> void forEachRawLine(const QByteArray &content, F f)
{
    qsizetype start = 0;
    const qsizetype size = content.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = content[i];
        if (c != '\n' && c != '\r')
            continue;
        const qsizetype bodyEnd = i;
        if (c == '\r' && i + 1 < size && content[i + 1] == '\n')
            ++i;
        f(QByteArrayView(content).sliced(start, i + 1 - start), QByteArrayView(content).sliced(start, bodyEnd - start));
        start = i + 1;
    }
    if (start < size)
        f(QByteArrayView(content).sliced(start), QByteArrayView(content).sliced(start));
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

size_t IniFile::Name::hash(size_t seed) const
{
    // Folded the way QString::compare folds without regard to case: by code point.
    size_t h = seed;
    const QString &t = text;
    for (qsizetype i = 0; i < t.size(); ++i) {
        char32_t c = t[i].unicode();
        if (c < 0x80) {
            h = h * 31 + (c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < t.size() && t[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), t[++i].unicode());
        h = h * 31 + QChar::toCaseFolded(c);
    }
    return ::qHash(h, seed); // spread the runs of similar names ("Store1", "Store2", ...)
}

IniFile::IniFile(const QString &path) : FPath(path)
{
    reload();
}

bool IniFile::reload()
{
    FPreamble.clear();
    forgetSections();
    FContent.clear();
    FReadError.clear();
    QByteArray content;
    if (!QFileInfo::exists(FPath))
        return false;
    if (!files::readAll(FPath, content, &FReadError)) {
        if (FReadError.isEmpty())
            FReadError = QStringLiteral("읽을 수 없습니다");
        return false;
    }
    // The lines keep their bytes as views of the content, which the file keeps: a file of a
    // hundred thousand stores is read without an allocation per line for what it only writes back.
    FContent = content;
    const auto take = [this](QByteArrayView rawView, auto decoded) {
        const QByteArray raw = QByteArray::fromRawData(rawView.data(), rawView.size());
        const auto t = decoded.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            if (close > 0) {
                Section section;
                section.name = t.mid(1, close - 1).trimmed().toString();
                section.header = raw;
                FSections.push_back(std::move(section));
                return;
            }
        }
        Line line;
        line.raw = raw;
        const qsizetype eq = decoded.indexOf(u'=');
        if (eq > 0 && !t.startsWith(u';') && !decoded.left(eq).trimmed().isEmpty()) {
            line.key = decoded.left(eq).trimmed().toString();
            line.value = cleanValue(decoded.mid(eq + 1));
        }
        if (FSections.empty())
            FPreamble.push_back(std::move(line));
        else
            FSections.back().lines.push_back(std::move(line));
    };
    forEachRawLine(FContent, [&](QByteArrayView raw, QByteArrayView body) {
        if (isAscii(body)) {
            take(raw, QLatin1StringView(body.data(), body.size()));
        } else {
            const QString decoded = text::fromCp949(body.toByteArray());
            take(raw, QStringView(decoded));
        }
    });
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
            put(text::toCp949(l.key + u'=' + storedValue(l.value)) + "\r\n");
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

void IniFile::forgetSections()
{
    FSections.clear();
    FSectionIndex.clear();
    FSectionIndexValid = false;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    if (!FSectionIndexValid) {
        FSectionIndex.clear();
        FSectionIndex.reserve(qsizetype(FSections.size()));
        for (size_t i = FSections.size(); i-- > 0;) // backwards, so that the first one stays
            FSectionIndex.insert(Name{FSections[i].name}, i);
        FSectionIndexValid = true;
    }
    const auto found = FSectionIndex.constFind(Name{name});
    return found == FSectionIndex.cend() ? nullptr : &FSections[*found];
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    return const_cast<IniFile *>(this)->findSection(name);
}

const IniFile::Line *IniFile::findLine(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    // Most sections hold a few keys (a store has two): those are searched line by line, which
    // costs less than building and keeping an index for each of them.
    if (s->lines.size() <= SmallSectionLines) {
        const Name wanted{key};
        for (const Line &l : s->lines)
            if (!l.key.isEmpty() && Name{l.key} == wanted)
                return &l;
        return nullptr;
    }
    if (!s->keyIndexValid) {
        s->keyIndex.clear();
        s->keyIndex.reserve(qsizetype(s->lines.size()));
        for (size_t i = s->lines.size(); i-- > 0;) // backwards, so that the first one stays
            if (!s->lines[i].key.isEmpty())
                s->keyIndex.insert(Name{s->lines[i].key}, i);
        s->keyIndexValid = true;
    }
    const auto found = s->keyIndex.constFind(Name{key});
    return found == s->keyIndex.cend() ? nullptr : &s->lines[*found];
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return findLine(section, key) != nullptr;
}

QString IniFile::value(const QString &section, const QString &key, const QString &def) const
{
    const Line *l = findLine(section, key);
    return l ? l->value : def;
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
    // Stops at the first character that is not an ASCII digit: "12px" gives 12, "px" gives 0.
    for (; i < v.size() && v[i].isDigit() && v[i].unicode() < 0x80; ++i) {
        n = n * 10 + (v[i].unicode() - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the number is.
        // "2147483648" gives 2147483647, and with a minus sign -2147483648.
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
        Section added;
        added.name = section;
        FSections.push_back(std::move(added));
        if (FSectionIndexValid)
            FSectionIndex.insert(Name{section}, FSections.size() - 1);
        s = &FSections.back();
    }
    if (Line *l = const_cast<Line *>(findLine(section, key))) {
        if (l->value != value || l->raw.isEmpty()) {
            l->value = value;
            l->changed = true;
        }
        return;
    }
    // New keys go after the section's last non-blank line, so blank separators stay at its end.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty() &&
           text::fromCp949(std::prev(pos)->raw).trimmed().isEmpty())
        --pos;
    if (s->keyIndexValid && pos == s->lines.end())
        s->keyIndex.insert(Name{key}, s->lines.size()); // the index stays whole
    else
        s->keyIndexValid = false;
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
    if (Section *s = findSection(section)) {
        std::erase_if(s->lines, [&](const Line &l) { return !l.key.isEmpty() && sameName(l.key, key); });
        s->keyIndexValid = false;
    }
}

void IniFile::removeSection(const QString &section)
{
    std::erase_if(FSections, [&](const Section &s) { return sameName(s.name, section); });
    FSectionIndexValid = false;
}

void IniFile::clear()
{
    FPreamble.clear();
    forgetSections();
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
    // Reads the file afresh, so unsaved changes in another IniFile are not included. A missing
    // file counts as readable and goes on to be written.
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
