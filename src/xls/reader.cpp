/*
 * Reads the worksheets of BIFF5 and BIFF8 workbooks into memory. WorkbookReader::open() checks the
 * leading bytes, libgsf extracts the workbook stream from its compound file, and WorkbookParser
 * turns the records into sheets. The global records have to be parsed first, because the string
 * table, number formats and sheet offsets they carry are needed to read a sheet. Each sheet ends
 * up as a sorted array of compact entries, and display text is made from an entry when a cell or
 * row is asked for. Inside the parser, damage is reported by throwing Failure, which parse() turns
 * into an error message.
 */
#include "xls/reader.h"

#include "app/text.h"
#include "app/translations.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

namespace hv::xls {

// Cells as they are kept: sorted by position, one 16-byte entry per cell that holds a value.
struct SheetCells {
    struct Entry {
        // A double holds each of these payloads exactly: error codes and 32-bit string indexes are
        // far below 2^53.
        double value;      // the number, 0/1, the error code, or the index of the text
        std::uint32_t key; // (row - 1) << 8 | (column - 1)
        CellKind kind;
        bool timeOnly; // a Date shown with a time format alone
    };
    // Sorted by key, with unique keys, once parseSheet() has finished. find() and Rows::operator[]
    // search it by bisection and depend on that order.
    std::vector<Entry> entries;
    QList<QString> sharedStrings; // the workbook's string table, shared by all sheets
    // Texts that do not come from the string table: formula results and the texts of LABEL and
    // RSTRING records. Their indexes continue after those of sharedStrings.
    std::vector<QString> ownStrings;
    bool dates1904 = false;

    // Takes positions counted from 1. Row 3, column 2 gives 2 << 8 | 1 = 513, so keys sort row by
    // row and then by column. The column must lie in 1 to 256, or it would spill into the row
    // bits.
    static std::uint32_t keyOf(int row, int column)
    {
        return std::uint32_t(row - 1) << 8 | std::uint32_t(column - 1);
    }
    const Entry *find(int row, int column) const;
    ReadCell cell(const Entry &entry) const;
    // One index covers both lists: with 10 shared strings, index 9 is the last shared one and
    // index 12 is ownStrings[2]. The index is not checked against the end of ownStrings, so it
    // must be one that parseSheet() stored.
    const QString &string(std::uint32_t index) const
    {
        return index < std::uint32_t(sharedStrings.size()) ? sharedStrings[index]
                                                           : ownStrings[index - sharedStrings.size()];
    }
};

namespace {

// The size of a BIFF8 sheet. The column limit also guarantees that a column counted from 0 fits
// the low 8 bits of an entry's key.
constexpr int MaxRowsRead = 65536;
constexpr int MaxColumnsRead = 256;

QString numberText(double number)
{
    // Whole numbers are printed as integers, so that a million reads 1000000 and not 1e+06. Below
    // 1e15 a double holds whole numbers exactly and the conversion to qint64 cannot overflow.
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    // The shortest form that reads back as the same double, so 0.1 stays 0.1 instead of showing
    // its binary rounding.
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QString errorText(int code)
{
    // Takes the error byte of a BOOLERR or FORMULA record. A code without a case of its own reads
    // as #N/A.
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    default:
        return QStringLiteral("#N/A");
    }
}

// Serial days of the 1900 date system (with its phantom 29 February 1900) or of the 1904 one.
QString dateText(double serial, bool timeOnly, bool dates1904)
{
    // Serial 2958465 is 31 December 9999 in the 1900 system. Negative, later or non-finite values
    // are shown as plain numbers instead of dates.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return numberText(serial);
    // Rounding to whole seconds comes before the split into day and time, so a value just short of
    // midnight carries into the next day rather than giving a 60th second. Serial 1.5 becomes
    // 129600 seconds: day 1 and 43200 seconds, shown as 1900-01-01 12:00:00.
    qint64 seconds = std::llround(serial * 86400.0);
    // The day part is not split off here: 1.5 gives 129600 seconds and reads 36:00:00.
    if (timeOnly) // hours beyond a day count on, as in an elapsed-time format
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    const qint64 day = seconds / 86400;
    seconds %= 86400;
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    QString date;
    // QDate has no 29 February 1900, so day 60 is written out literally. The phantom day also
    // shifts the base date: day 59 counts from 31 December 1899 and gives 1900-02-28, while day 61
    // counts from 30 December and gives 1900-03-01.
    if (!dates1904 && day == 60)
        date = QStringLiteral("1900-02-29");
    else if (dates1904)
        date = QDate(1904, 1, 1).addDays(day).toString(Qt::ISODate);
    else
        date = QDate(1899, 12, day < 60 ? 31 : 30).addDays(day).toString(Qt::ISODate);
    // A time of exactly midnight is left out, so a whole serial shows the date alone even under a
    // format with hours.
    if (seconds != 0)
        date += QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
    return date;
}

// Date and Time cells are both stored as CellKind::Date; Time additionally sets the entry's
// timeOnly flag.
enum class FormatKind : std::uint8_t { Number, Date, Time };

// What a number format shows: a date (maybe with a time), a time alone, or a number.
FormatKind formatKind(const QString &format)
{
    // The scan only collects which letters occur outside literals and brackets, and the kind is
    // decided at the end, because an "m" means month or minute depending on what else the format
    // contains.
    bool year = false, day = false, month = false, time = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar ch = format[i];
        if (ch == QLatin1Char(';'))
            break; // the first section decides
        if (ch == QLatin1Char('"')) {
            // Quoted text is skipped whole, so the letters of a literal such as "days" do not
            // count as date codes. An unclosed quote ends the scan.
            const qsizetype end = format.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? format.size() : end;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            // These three signs take the next character as an argument: one to show, to leave
            // space for, or to repeat. Skipping it keeps the d of "\d" from counting as a day.
            ++i;
        } else if (ch == QLatin1Char('[')) {
            // Bracketed parts are colours, conditions, locales or elapsed time. "[Red]" contains a
            // d and must be skipped as a whole, whereas "[h]" or "[mm]", one of h, m or s
            // repeated, marks a time.
            const qsizetype end = format.indexOf(QLatin1Char(']'), i + 1);
            const QString inside = format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1).toLower();
            if (!inside.isEmpty() && inside.count(inside[0]) == inside.size() &&
                QStringLiteral("hms").contains(inside[0]))
                time = true; // elapsed hours, minutes or seconds
            i = end < 0 ? format.size() : end;
        } else if (format.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            // Taken as one token, since the M in it would otherwise count as a month. Adding 4
            // here and 1 in the loop header passes all five characters.
            time = true;
            i += 4;
        } else if (format.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            time = true;
            i += 2;
        } else {
            switch (ch.toLower().unicode()) {
            case 'y':
                year = true;
                break;
            case 'd':
                day = true;
                break;
            case 'm':
                month = true;
                break;
            case 'h':
            case 's':
                time = true;
                break;
            default:
                break;
            }
        }
    }
    // An "m" counts as a month only when nothing in the format speaks of time: "mmm" is a Date and
    // "mm:ss" a Time. A year or day always wins, so "yyyy-mm-dd hh:mm" is a Date, and "0.00" sets
    // no flag and stays a Number.
    if (year || day || (month && !time))
        return FormatKind::Date;
    return time ? FormatKind::Time : FormatKind::Number;
}

// The built-in formats that show dates or times (the ids of the Korean, Japanese and Chinese
// editions included); other built-in ids are numbers.
FormatKind builtInFormatKind(int id)
{
    // Times must be tested first, because 18 to 21, 32 and 33 also lie inside the date ranges
    // below. Id 20 is a Time, while id 22 falls through to Date.
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47) || id == 32 || id == 33)
        return FormatKind::Time;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return FormatKind::Date;
    return FormatKind::Number;
}

quint16 u16(const uchar *p)
{
    // Put together byte by byte, so the result does not depend on the host's byte order or on the
    // alignment of p. The caller must have checked that the bytes exist; the other readers here
    // build on this one.
    return quint16(p[0] | p[1] << 8);
}

quint32 u32(const uchar *p)
{
    return quint32(u16(p)) | quint32(u16(p + 2)) << 16;
}

double f64(const uchar *p)
{
    const quint64 bits = quint64(u32(p)) | quint64(u32(p + 4)) << 32;
    double value;
    // Copying the bits is the well-defined way to reinterpret them; reading through a cast pointer
    // would break aliasing and alignment rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double rkValue(quint32 rk)
{
    // An RK packs a number into 32 bits: bit 1 tells a signed 30-bit integer from the top of a
    // double, and bit 0 asks for a division by 100. The value 49383 is 12345 << 2 with both bits
    // set, so it decodes to 123.45.
    double value;
    if (rk & 0x02) {
        // The conversion to a signed type comes before the shift, so that negative integers keep
        // their sign.
        value = double(std::int32_t(rk) >> 2);
    } else {
        // The two flag bits are cleared and the other 30 become the highest bits of the double;
        // its low 34 bits are zero.
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 0x01 ? value / 100 : value;
}

// Why a read failed: a message for the user.
struct Failure {
    QString message;
    bool complete = false; // says it all; not to be prefixed with where it happened
};

// One record of the stream.
struct Record {
    quint16 type = 0;
    // Points into the stream's own bytes rather than a copy, so a record can be used only as long
    // as the stream stays alive and unchanged.
    const uchar *data = nullptr;
    quint32 size = 0;
    qsizetype offset = 0; // of the header in the stream
};

// The record types the parser acts on. Other types reach the default cases and are passed over by
// their length.
enum : quint16 {
    RecFormula = 0x0006,
    RecEof = 0x000A,
    RecDateMode = 0x0022,
    RecFilePass = 0x002F,
    RecContinue = 0x003C,
    RecWindow1 = 0x003D,
    RecCodePage = 0x0042,
    RecBoundSheet = 0x0085,
    RecMulRk = 0x00BD,
    RecMulBlank = 0x00BE,
    RecRString = 0x00D6,
    RecXf = 0x00E0,
    RecSst = 0x00FC,
    RecLabelSst = 0x00FD,
    RecDimensions = 0x0200,
    RecBlank = 0x0201,
    RecNumber = 0x0203,
    RecLabel = 0x0204,
    RecBoolErr = 0x0205,
    RecString = 0x0207,
    RecArray = 0x0221,
    RecTable = 0x0236,
    RecRk = 0x027E,
    RecFormat = 0x041E,
    RecShrFmla = 0x04BC,
    RecBof = 0x0809,
};

// Bytes of a record and the CONTINUE records that extend it, read across their boundaries. A
// boundary inside the characters of a string repeats the string's option byte, which may switch
// between one-byte and two-byte characters.
class Fragments {
public:
    // Keeps the pointer and does not copy, so the bytes must outlive this object and its copies.
    void add(const uchar *data, quint32 size)
    {
        m_parts.push_back({data, size});
        m_total += size;
    }
    qsizetype remaining() const { return m_total - m_consumed; }
    qsizetype total() const { return m_total; }
    // Gives all the bytes from the first part on, however far reading has got, and leaves the read
    // position alone.
    QByteArray joined() const
    {
        QByteArray all;
        all.reserve(m_total);
        for (const auto &[data, size] : m_parts)
            all.append(reinterpret_cast<const char *>(data), size);
        return all;
    }
    bool atEnd() { return remaining() == 0; }

    bool bytes(qsizetype count, uchar *out)
    {
        // All or nothing: a request for more than is left fails before anything is consumed. This
        // check also keeps the loop below from running past the last part.
        if (count > remaining())
            return false;
        while (count > 0) {
            // A loop rather than a single test, because a CONTINUE record may be empty and several
            // parts may have to be passed.
            while (m_at >= m_parts[m_part].second) {
                ++m_part;
                m_at = 0;
            }
            // Takes what the current part still holds and goes round again for the rest. With
            // parts of 5 and 10 bytes and 3 already read, a request for 4 takes 2 bytes from each
            // part.
            const qsizetype take = std::min<qsizetype>(count, m_parts[m_part].second - m_at);
            if (out) {
                std::memcpy(out, m_parts[m_part].first + m_at, size_t(take));
                out += take;
            }
            m_at += quint32(take);
            m_consumed += take;
            count -= take;
        }
        return true;
    }
    bool skip(qsizetype count) { return bytes(count, nullptr); }

    // `count` characters; `wide` is the option byte's choice at the start.
    bool chars(qsizetype count, bool wide, QString &out)
    {
        // Only a lower bound, since a character takes at least one byte. Wide text that turns out
        // too short is caught in the loop.
        if (count > remaining())
            return false;
        out.reserve(count);
        while (count > 0) {
            // Tested before each batch of characters, so the option byte is read only while
            // characters are still due. A string ending exactly at a boundary leaves the next part
            // untouched, to start with the next string's header.
            if (m_at >= m_parts[m_part].second) {
                // The next record restates the character size first.
                if (m_part + 1 >= m_parts.size())
                    return false;
                ++m_part;
                m_at = 0;
                uchar option;
                if (!bytes(1, &option))
                    return false;
                wide = option & 0x01;
                // Back to the test at the top, because the new part may hold nothing beyond its
                // option byte.
                continue;
            }
            const auto &[data, size] = m_parts[m_part];
            // Counted in whole characters of the current width: 7 bytes left hold 3 wide
            // characters or 7 narrow ones.
            const qsizetype fit = std::min<qsizetype>(count, (size - m_at) / (wide ? 2 : 1));
            if (fit == 0)
                return false; // half a character before the boundary
            const uchar *p = data + m_at;
            // A narrow character is the low byte of a UTF-16 unit whose high byte is zero, so it
            // needs no code page.
            for (qsizetype i = 0; i < fit; ++i)
                out.append(wide ? QChar(u16(p + 2 * i)) : QChar(p[i]));
            m_at += quint32(fit * (wide ? 2 : 1));
            m_consumed += fit * (wide ? 2 : 1);
            count -= fit;
        }
        return true;
    }

private:
    std::vector<std::pair<const uchar *, quint32>> m_parts;
    // The read position is byte m_at of part m_part. m_consumed equals the sizes of the parts
    // already passed plus m_at, and each method that moves the position has to keep the two in
    // step, because remaining() relies on it.
    size_t m_part = 0;
    quint32 m_at = 0;
    qsizetype m_total = 0;
    qsizetype m_consumed = 0;
};

// Decodes the one-byte texts of Excel 5 and 95 files in their code page.
class CodePage {
public:
    bool set(int codePage)
    {
        // Any earlier choice is dropped first. The result is false when no decoder exists for the
        // code page, which parseGlobals() reports as an error of its own.
        m_decoder.reset();
        m_latin1 = false;
        QByteArray name;
        switch (codePage) {
        case 367:
        case 1252:
        case 32769:
            name = "CP1252";
            break;
        case 1200:
            m_latin1 = true; // texts of this kind carry no code page bytes
            return true;
        case 10000:
        case 32768:
            name = "MACINTOSH";
            break;
        default:
            // Other numbers become a name directly: 949 gives "CP949".
            name = "CP" + QByteArray::number(codePage);
            break;
        }
        m_decoder = std::make_unique<text::TCodePage>(name);
        return m_decoder->isValid();
    }
    QString decode(const QByteArray &bytes) const
    {
        // Without a usable decoder each byte becomes the character of the same number, so decoding
        // still gives a text and does not fail.
        if (m_latin1 || !m_decoder || !m_decoder->isValid())
            return QString::fromLatin1(bytes);
        return m_decoder->decode(bytes);
    }

private:
    std::unique_ptr<text::TCodePage> m_decoder;
    bool m_latin1 = false;
};

} // namespace

const SheetCells::Entry *SheetCells::find(int row, int column) const
{
    const std::uint32_t key = keyOf(row, column);
    // lower_bound gives the first entry not before the key, which may belong to a later cell, so
    // the key is compared once more. The pointer returned leads into entries and is null for a
    // cell without a value.
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry &e, std::uint32_t k) { return e.key < k; });
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

// Parses a workbook stream into sheets; a friend of SheetContent::Rows, whose cells it fills.
class WorkbookParser {
public:
    explicit WorkbookParser(const QByteArray &stream) : m_stream(stream) {}

    bool parse(QString &error);

    // Either 5, which covers Excel 5 and 95, or 8. It selects the layout of strings, DIMENSIONS
    // and FORMAT records, so parse() sets it before it reads anything else.
    int biffVersion = 0;
    // An index into sheets and sheetNames, not a tab number: tabs that are not worksheets are left
    // out of both lists.
    int activeSheet = 0;
    QStringList sheetNames;
    QList<SheetContent> sheets;

private:
    struct BoundSheet {
        // Position of the sheet's BOF record, counted from the start of the workbook stream.
        quint32 offset;
        int type;
        QString name;
    };

    // The record at `at`; false when its header or data runs past the stream.
    bool recordAt(qsizetype at, Record &record) const
    {
        const qsizetype size = m_stream.size();
        if (at < 0 || at + 4 > size)
            return false;
        const uchar *p = reinterpret_cast<const uchar *>(m_stream.constData()) + at;
        record.type = u16(p);
        record.size = u16(p + 2);
        record.data = p + 4;
        record.offset = at;
        // The header fields are already filled in when this is false, but data then must not be
        // read to its full size.
        return at + 4 + qsizetype(record.size) <= size;
    }
    // Ends the current parse. parse() puts the part concerned, the globals or the sheet's name, in
    // front of the reason.
    [[noreturn]] void fail(const QString &reason) const { throw Failure{reason}; }
    void failLength(const Record &record) const
    {
        fail(QStringLiteral("레코드 0x%1의 길이(%2바이트)가 맞지 않습니다(위치 %3).")
                 .arg(record.type, 4, 16, QLatin1Char('0'))
                 .arg(record.size)
                 .arg(record.offset));
    }
    // To be called before fixed fields are read through record.data: recordAt() only ensures that
    // the announced bytes exist, not that there are enough for the record's type.
    void need(const Record &record, quint32 size) const
    {
        if (record.size < size)
            failLength(record);
    }
    // Reads the record at `at` and moves past it; fails when it runs past the stream or past the
    // part being read (a sheet ends where the next one begins).
    Record next(qsizetype &at) const
    {
        Record record;
        if (at + 4 > m_stream.size())
            fail(QStringLiteral("끝(EOF 레코드) 없이 파일이 끝납니다."));
        if (!recordAt(at, record))
            fail(QStringLiteral("위치 %1의 레코드가 파일 끝을 넘습니다.").arg(at));
        // While the globals are read m_limit is still the largest value, so this test takes effect
        // only once parseSheet() has set it.
        if (at + 4 + qsizetype(record.size) > m_limit)
            fail(QStringLiteral("위치 %1의 레코드가 다음 시트가 시작하는 위치 %2를 넘습니다.").arg(at).arg(m_limit));
        at += 4 + record.size;
        return record;
    }
    // The record and the CONTINUE records after it, as one run of fragments.
    Fragments withContinues(const Record &first, qsizetype &at) const
    {
        Fragments parts;
        parts.add(first.data, first.size);
        Record record;
        // A CONTINUE record that does not fit is left where it is instead of failing here; the
        // following next() then meets it and reports it. `at` ends up behind the last record
        // taken, so the caller's loop does not see the continuations again.
        while (recordAt(at, record) && record.type == RecContinue && at + 4 + qsizetype(record.size) <= m_limit) {
            parts.add(record.data, record.size);
            at += 4 + record.size;
        }
        return parts;
    }

    // A BIFF8 string: `lengthBytes` (1 or 2) of character count, option byte, optional run and
    // extension counts, characters, then runs and extension data (skipped).
    QString unicodeString(Fragments &in, int lengthBytes, const char *what) const
    {
        uchar head[2] = {0, 0};
        uchar option = 0;
        if (!in.bytes(lengthBytes, head) || !in.bytes(1, &option))
            fail(QStringLiteral("%1 문자열의 머리가 잘렸습니다.").arg(QString::fromUtf8(what)));
        // Counts characters, not bytes. How many bytes they take depends on the option byte and
        // can change at each record boundary.
        const qsizetype count = lengthBytes == 2 ? u16(head) : head[0];
        uchar extra[4];
        quint16 runs = 0;
        quint32 extension = 0;
        // The two counts stand before the characters while the data they describe follows after
        // them. The run count comes first, so the order of these two tests matters.
        if ((option & 0x08) && in.bytes(2, extra))
            runs = u16(extra);
        else if (option & 0x08)
            fail(QStringLiteral("%1 문자열의 서식 정보가 잘렸습니다.").arg(QString::fromUtf8(what)));
        if ((option & 0x04) && in.bytes(4, extra))
            extension = u32(extra);
        else if (option & 0x04)
            fail(QStringLiteral("%1 문자열의 확장 정보가 잘렸습니다.").arg(QString::fromUtf8(what)));
        QString text;
        if (!in.chars(count, option & 0x01, text))
            fail(QStringLiteral("%1 문자열(%2자)이 레코드 끝을 넘습니다.")
                     .arg(QString::fromUtf8(what))
                     .arg(count));
        // A run takes four bytes, while the extension size is already in bytes: 3 runs and an
        // extension of 20 mean 32 bytes to skip. They have to be passed exactly, or the next
        // string of the table would be read from the wrong place.
        if (qsizetype(runs) * 4 + qsizetype(extension) > in.remaining() || !in.skip(qsizetype(runs) * 4) ||
            !in.skip(extension))
            fail(
                QStringLiteral("%1 문자열의 서식 정보가 레코드 끝을 넘습니다.").arg(QString::fromUtf8(what)));
        return text;
    }
    // A BIFF5 string: a count of `lengthBytes` and bytes in the workbook's code page.
    QString byteString(Fragments &in, int lengthBytes, const char *what)
    {
        uchar head[2] = {0, 0};
        if (!in.bytes(lengthBytes, head))
            fail(QStringLiteral("%1 문자열의 머리가 잘렸습니다.").arg(QString::fromUtf8(what)));
        const qsizetype count = lengthBytes == 2 ? u16(head) : head[0];
        if (count > in.remaining())
            fail(QStringLiteral("%1 문자열(%2바이트)이 레코드 끝을 넘습니다.")
                     .arg(QString::fromUtf8(what))
                     .arg(count));
        // Filled by the read on the next line, which cannot fail because count has just been
        // compared with what remains.
        QByteArray bytes(count, Qt::Uninitialized);
        in.bytes(count, reinterpret_cast<uchar *>(bytes.data()));
        return m_codePage.decode(bytes);
    }
    QString string(Fragments &in, int lengthBytes, const char *what)
    {
        return biffVersion == 8 ? unicodeString(in, lengthBytes, what) : byteString(in, lengthBytes, what);
    }
    QString recordString(const Record &record, quint32 from, int lengthBytes, const char *what)
    {
        Fragments in;
        // `from` is the number of fixed bytes before the string. Limiting it to the record's size
        // gives an empty fragment instead of a wrapped-around size, and reading the string's head
        // then fails with a message.
        in.add(record.data + from, record.size - std::min(from, record.size));
        return string(in, lengthBytes, what);
    }

    // The text result of a formula. Some writers continue a long one without restating the
    // character size in each CONTINUE record; such a string fills its records exactly.
    QString formulaString(Fragments &in)
    {
        const char *what = "수식 결과";
        if (biffVersion != 8)
            return byteString(in, 2, what);
        const QByteArray all = in.joined();
        const uchar *p = reinterpret_cast<const uchar *>(all.constData());
        // The plain reading is possible only if the head has neither run nor extension counts and
        // the characters fill the joined records exactly: 5 narrow characters need 3 + 5 = 8
        // bytes.
        const bool plainFits = all.size() >= 3 && (p[2] & 0x0C) == 0 &&
                               all.size() == 3 + qsizetype(u16(p)) * (p[2] & 0x01 ? 2 : 1);
        // The standard reading comes first, on a copy. If 5 narrow characters are split 3 and 2
        // without a repeated option byte, it takes the fourth character for that byte, runs out of
        // data and throws; the plain reading is then used.
        Fragments standard = in;
        try {
            QString text = unicodeString(standard, 2, what);
            // Bytes left over suggest that the standard reading went wrong, but it is dropped only
            // when the plain one fits exactly.
            if (standard.remaining() == 0 || !plainFits)
                return text;
        } catch (const Failure &) {
            if (!plainFits)
                throw;
        }
        Fragments plain;
        // Points into `all`, which lives until the return. As a single part it has no boundary at
        // which an option byte would be expected.
        plain.add(p, quint32(all.size()));
        return unicodeString(plain, 2, what);
    }

    void parseGlobals(qsizetype &at, std::vector<BoundSheet> &bound);
    void parseStrings(Fragments &in);
    SheetContent parseSheet(const BoundSheet &sheet, qsizetype end);

    // Held by reference: the stream must outlive the parser, and the records point into it as
    // well.
    const QByteArray &m_stream;
    qsizetype m_limit = std::numeric_limits<qsizetype>::max(); // end of the part being read
    CodePage m_codePage;
    bool m_dates1904 = false;
    // Kinds of the formats the file defines itself, by format id. For the same id they take
    // precedence over the built-in ones.
    QHash<int, FormatKind> m_formats;
    // Format ids in the order of the XF records. Cells refer to an XF by its position, so none may
    // be left out; m_xfKinds has one entry for each, filled when the globals are complete.
    std::vector<quint16> m_xfFormats;
    std::vector<FormatKind> m_xfKinds;
    // A tab number that counts all BOUNDSHEET entries, charts and macro sheets included.
    int m_activeTab = 0;
    QList<QString> m_strings;
};

void WorkbookParser::parseStrings(Fragments &in)
{
    uchar counts[8];
    if (!in.bytes(8, counts))
        fail(QStringLiteral("문자열 표(SST) 레코드가 너무 짧습니다."));
    // The second of the two counts, that of the strings stored in the table. The first is not
    // used.
    const quint32 unique = u32(counts + 4);
    // Every string takes at least three bytes, so the table cannot announce more than that.
    if (qsizetype(unique) > in.remaining() / 3 + 1)
        fail(QStringLiteral("문자열 표(SST)가 있는 것보다 많은 문자열(%1개)을 알립니다.").arg(unique));
    m_strings.reserve(qsizetype(unique));
    for (quint32 i = 0; i < unique; ++i) {
        // Checked before each string so that a table that is too short is reported with both
        // numbers; otherwise it would appear as a cut-off string head.
        if (in.atEnd())
            fail(QStringLiteral("문자열 표(SST)가 %1개의 문자열을 알리지만 %2개만 있습니다.")
                     .arg(unique)
                     .arg(i));
        m_strings.append(unicodeString(in, 2, "문자열 표(SST)의"));
    }
}

void WorkbookParser::parseGlobals(qsizetype &at, std::vector<BoundSheet> &bound)
{
    for (;;) {
        const Record record = next(at);
        switch (record.type) {
        case RecEof:
            return;
        case RecBof:
            fail(QStringLiteral("전역 부분 안에 다른 부분이 시작됩니다(위치 %1).").arg(record.offset));
        case RecFilePass:
            // Marked complete because a password is not damage: parse() passes the message on
            // without the prefix about a corrupt workbook.
            throw Failure{QStringLiteral("통합 문서가 암호로 보호되어 있어 읽을 수 없습니다."), true};
        case RecCodePage:
            need(record, 2);
            // Only BIFF5 texts depend on the code page. It applies to the strings decoded from
            // here on; until then the 1252 set by parse() is in force.
            if (biffVersion == 5 && !m_codePage.set(u16(record.data)))
                throw Failure{QStringLiteral("통합 문서에 쓰인 문자 집합(코드 페이지 %1)을 읽을 수 없습니다.")
                                  .arg(u16(record.data)),
                              true};
            break;
        case RecDateMode:
            need(record, 2);
            m_dates1904 = u16(record.data) == 1;
            break;
        case RecWindow1:
            // A short WINDOW1 record is passed over, not refused: it only decides which sheet is
            // shown first.
            if (record.size >= 12)
                m_activeTab = u16(record.data + 10);
            break;
        case RecBoundSheet: {
            // Four bytes of offset, two of flags and type, and the one-byte length of the name
            // make up the least size.
            need(record, 7);
            BoundSheet sheet{u32(record.data), record.data[5], {}};
            sheet.name = recordString(record, 6, 1, "시트 이름");
            bound.push_back(sheet);
            break;
        }
        case RecFormat: {
            need(record, 3);
            // The format id takes the first two bytes; the length of the text after it is two
            // bytes in BIFF8 and one in BIFF5.
            const QString format = recordString(record, 2, biffVersion == 8 ? 2 : 1, "표시 형식");
            m_formats.insert(u16(record.data), formatKind(format));
            break;
        }
        case RecXf:
            need(record, 4);
            m_xfFormats.push_back(u16(record.data + 2));
            break;
        case RecSst: {
            if (biffVersion != 8)
                break;
            // The table usually runs over many CONTINUE records. withContinues() moves `at` behind
            // them, so this loop goes on with the record after the table.
            Fragments in = withContinues(record, at);
            parseStrings(in);
            break;
        }
        default:
            break;
        }
    }
}

SheetContent WorkbookParser::parseSheet(const BoundSheet &bound, qsizetype end)
{
    // From here on next() and withContinues() refuse to read into the part of the following sheet.
    m_limit = end;
    auto cells = std::make_shared<SheetCells>();
    // QList is implicitly shared, so each sheet refers to the same string table and does not copy
    // it.
    cells->sharedStrings = m_strings;
    cells->dates1904 = m_dates1904;
    SheetContent sheet;
    sheet.name = bound.name;
    int declaredRows = 0, declaredColumns = 0, gridRows = 0, gridColumns = 0;

    // Grows the grid to hold a cell; refuses positions the format cannot have.
    auto place = [&](const Record &record, quint32 row, quint32 column) {
        // The column test also protects the entry keys, which have only 8 bits for the column. For
        // the MUL records the caller passes the last column, which can exceed 16 bits after the
        // addition.
        if (column >= quint32(MaxColumnsRead) || row >= quint32(MaxRowsRead))
            fail(QStringLiteral("셀 위치(%1행 %2열)가 시트 범위를 벗어납니다(위치 %3).")
                     .arg(row + 1)
                     .arg(column + 1)
                     .arg(record.offset));
        gridRows = std::max(gridRows, int(row) + 1);
        gridColumns = std::max(gridColumns, int(column) + 1);
    };
    auto kindOfXf = [&](quint32 xf) {
        // An XF number without a record makes the value a plain number instead of failing the
        // sheet.
        if (xf >= m_xfKinds.size())
            return FormatKind::Number;
        return m_xfKinds[xf];
    };
    auto store = [&](quint32 row, quint32 column, CellKind kind, double value, bool timeOnly = false) {
        // Row and column count from 0 here, which gives the same key as SheetCells::keyOf() does
        // from 1: row 0, column 2 is key 2, just like keyOf(1, 3).
        cells->entries.push_back({value, std::uint32_t(row << 8 | column), kind, timeOnly});
        const int r = int(row) + 1, c = int(column) + 1;
        // The first stored value sets all four bounds, so the minima below do not start from zero.
        // Blank cells do not get here: they enlarge the grid but not the used area.
        if (sheet.isEmpty()) {
            sheet.firstUsedRow = sheet.lastUsedRow = r;
            sheet.firstUsedColumn = sheet.lastUsedColumn = c;
        }
        sheet.firstUsedRow = std::min(sheet.firstUsedRow, r);
        sheet.lastUsedRow = std::max(sheet.lastUsedRow, r);
        sheet.firstUsedColumn = std::min(sheet.firstUsedColumn, c);
        sheet.lastUsedColumn = std::max(sheet.lastUsedColumn, c);
    };
    auto storeNumber = [&](quint32 row, quint32 column, quint32 xf, double number) {
        const FormatKind kind = kindOfXf(xf);
        store(row, column, kind == FormatKind::Number ? CellKind::Number : CellKind::Date, number,
              kind == FormatKind::Time);
    };
    auto storeText = [&](quint32 row, quint32 column, const QString &text) {
        // An empty text makes no entry, so the cell reads as an empty one.
        if (text.isEmpty())
            return;
        // The text is added before its index is computed: with 10 shared strings, the third own
        // text gets 10 + 3 - 1 = 12, which SheetCells::string() maps back to ownStrings[2].
        cells->ownStrings.push_back(text);
        store(row, column, CellKind::Text,
              double(m_strings.size() + qsizetype(cells->ownStrings.size()) - 1));
    };

    qsizetype at = bound.offset;
    Record record;
    if (!recordAt(at, record) || record.type != RecBof)
        fail(QStringLiteral("시트의 시작(BOF 레코드)이 없습니다."));
    at += 4 + record.size;
    // The sheet's own BOF has just been read, so the depth starts at 1 and falls to 0 with the
    // matching EOF.
    int depth = 1;
    // A formula whose text result follows in a STRING record.
    bool pendingString = false;
    quint32 pendingRow = 0, pendingColumn = 0;
    while (depth > 0) {
        record = next(at);
        const uchar *d = record.data;
        // Only the records that carry a shared, array or table formula may stand between a formula
        // and its text result.
        if (pendingString && record.type != RecString && record.type != RecShrFmla &&
            record.type != RecArray && record.type != RecTable)
            fail(QStringLiteral("%1행 %2열 수식의 결과 문자열(STRING 레코드)이 없습니다.")
                     .arg(pendingRow + 1)
                     .arg(pendingColumn + 1));
        switch (record.type) {
        case RecBof:
            ++depth; // an embedded chart
            break;
        case RecEof:
            --depth;
            break;
        default:
            break;
        }
        // Skips everything in an embedded chart, whose records reuse cell record types. The
        // sheet's own EOF also passes here with depth 0 and ends the loop.
        if (depth != 1)
            continue;
        switch (record.type) {
        case RecDimensions:
            if (biffVersion == 8) {
                need(record, 12);
                // The record gives one past the last row and column, which is already a count.
                // Both are limited to the grid; BIFF8 stores the rows in 32 bits, so they are cut
                // before the conversion to int.
                declaredRows = int(std::min<quint32>(u32(d + 4), MaxRowsRead));
                declaredColumns = std::min<int>(u16(d + 10), MaxColumnsRead);
            } else {
                need(record, 8);
                declaredRows = u16(d + 2);
                declaredColumns = std::min<int>(u16(d + 6), MaxColumnsRead);
            }
            break;
        case RecNumber:
            need(record, 14);
            place(record, u16(d), u16(d + 2));
            storeNumber(u16(d), u16(d + 2), u16(d + 4), f64(d + 6));
            break;
        case RecRk:
            need(record, 10);
            place(record, u16(d), u16(d + 2));
            storeNumber(u16(d), u16(d + 2), u16(d + 4), rkValue(u32(d + 6)));
            break;
        case RecMulRk: {
            need(record, 6);
            // Row and first column, then 6 bytes for each cell (XF and RK), then the last column.
            // A record of 24 bytes holds (24 - 6) / 6 = 3 cells.
            const quint32 count = (record.size - 6) / 6;
            const quint32 first = u16(d + 2);
            // The last column must agree with the count derived from the length, which exposes a
            // record of a wrong size before its cells are stored.
            if ((record.size - 6) % 6 != 0 || count == 0 || u16(d + record.size - 2) != first + count - 1)
                failLength(record);
            // Checking the last column is enough, as it is the greatest of the run, and the grid
            // grows to cover them all.
            place(record, u16(d), first + count - 1);
            for (quint32 i = 0; i < count; ++i)
                storeNumber(u16(d), first + i, u16(d + 4 + 6 * i), rkValue(u32(d + 6 + 6 * i)));
            break;
        }
        case RecBlank:
            // A cell with a format but no value counts towards the size of the grid and gets no
            // entry.
            need(record, 6);
            place(record, u16(d), u16(d + 2));
            break;
        case RecMulBlank: {
            need(record, 6);
            // Like MULRK, but each cell has only its 2-byte XF: 10 bytes mean (10 - 6) / 2 = 2
            // cells.
            const quint32 count = (record.size - 6) / 2;
            const quint32 first = u16(d + 2);
            if (record.size % 2 != 0 || count == 0 || u16(d + record.size - 2) != first + count - 1)
                failLength(record);
            place(record, u16(d), first + count - 1);
            break;
        }
        case RecLabelSst: {
            need(record, 10);
            place(record, u16(d), u16(d + 2));
            const quint32 index = u32(d + 6);
            // SheetCells::string() relies on this check: an index past the table would be taken
            // for one of the sheet's own strings.
            if (index >= quint32(m_strings.size()))
                fail(QStringLiteral("%1행 %2열의 문자열 번호 %3이(가) 문자열 표에 없습니다.")
                         .arg(u16(d) + 1)
                         .arg(u16(d + 2) + 1)
                         .arg(index));
            if (!m_strings[index].isEmpty())
                store(u16(d), u16(d + 2), CellKind::Text, double(index));
            break;
        }
        case RecLabel:
        case RecRString: {
            need(record, 8);
            place(record, u16(d), u16(d + 2));
            // A long text goes on in CONTINUE records (Excel 5 and 95 write them too).
            Fragments in = withContinues(record, at);
            // Passes row, column and XF, which were read from the record itself. The formatting
            // that follows the text in an RSTRING is left unread.
            in.skip(6);
            storeText(u16(d), u16(d + 2), string(in, 2, "셀"));
            break;
        }
        case RecBoolErr:
            need(record, 8);
            place(record, u16(d), u16(d + 2));
            // Byte 7 tells whether byte 6 is an error code or a truth value.
            if (d[7])
                store(u16(d), u16(d + 2), CellKind::Error, d[6]);
            else
                store(u16(d), u16(d + 2), CellKind::Boolean, d[6] ? 1 : 0);
            break;
        case RecFormula: {
            need(record, 22);
            // The 22 fixed bytes end with the length of the formula's tokens, which must fit as
            // well. The tokens are not evaluated; the cell takes the result saved with the
            // formula.
            if (22 + quint32(u16(d + 20)) > record.size)
                failLength(record);
            const quint32 row = u16(d), column = u16(d + 2);
            place(record, row, column);
            // The eight bytes from d + 6 are the result. With 0xFFFF in the top two they would be
            // a NaN as a double, and mark another kind of result, told by byte 6, with its value
            // in byte 8.
            if (u16(d + 12) != 0xFFFF) {
                storeNumber(row, column, u16(d + 4), f64(d + 6));
                break;
            }
            switch (d[6]) {
            case 0:
                // The text stands in a later STRING record, so the position is kept until it
                // arrives. place() has already made room for the cell.
                pendingString = true;
                pendingRow = row;
                pendingColumn = column;
                break;
            case 1:
                store(row, column, CellKind::Boolean, d[8] ? 1 : 0);
                break;
            case 2:
                store(row, column, CellKind::Error, d[8]);
                break;
            default:
                break; // an empty text
            }
            break;
        }
        case RecString: {
            if (!pendingString)
                break; // a stray result has nothing to belong to
            Fragments in = withContinues(record, at);
            storeText(pendingRow, pendingColumn, formulaString(in));
            pendingString = false;
            break;
        }
        default:
            break;
        }
    }
    if (pendingString)
        fail(QStringLiteral("수식의 결과 문자열(STRING 레코드)이 없습니다."));
    // The sheet's end (EOF) must be where its part of the stream ends: a record of a wrong length
    // shifts every later header and may read as an early end, which must not pass for the whole
    // sheet. Only zeros may follow it (writers pad the stream).
    for (qsizetype i = at; i < end; ++i)
        if (m_stream[i] != 0)
            fail(QStringLiteral("시트가 끝(위치 %1) 전에 끝납니다(위치 %2).").arg(end).arg(at));

    // Later records for the same cell replace earlier ones.
    auto &entries = cells->entries;
    // The stable sort leaves entries with equal keys in file order, so the last one of a run is
    // the latest.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SheetCells::Entry &a, const SheetCells::Entry &b) { return a.key < b.key; });
    auto kept = entries.begin();
    // Copies the last entry of each run of equal keys forward in place: keys 5, 5, 7 leave the
    // second 5 and the 7. `kept` never overtakes `it`, so no unread entry is overwritten.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (std::next(it) != entries.end() && std::next(it)->key == it->key)
            continue;
        *kept++ = *it;
    }
    entries.erase(kept, entries.end());
    // Returns the spare capacity from growing, since the entries do not change any more and stay
    // in memory while the sheet is in use.
    entries.shrink_to_fit();

    // The declared size may be too small or missing, so cells found outside it enlarge the sheet.
    sheet.rowCount = std::max(declaredRows, gridRows);
    sheet.columnCount = std::max(declaredColumns, gridColumns);
    sheet.rows.m_cells = std::move(cells);
    sheet.rows.m_rowCount = sheet.rowCount;
    sheet.rows.m_columnCount = sheet.columnCount;
    return sheet;
}

bool WorkbookParser::parse(QString &error)
{
    try {
        qsizetype at = 0;
        Record bof;
        // The stream must open with the BOF of a workbook's global part, which is what the value
        // 0x0005 in its second field says.
        if (!recordAt(0, bof) || bof.type != RecBof || bof.size < 4 || u16(bof.data + 2) != 0x0005)
            throw Failure{QStringLiteral("통합 문서의 시작(BOF 레코드)이 없습니다.")};
        const quint16 version = u16(bof.data);
        if (version == 0x0600)
            biffVersion = 8;
        else if (version == 0x0500)
            biffVersion = 5;
        else
            throw Failure{QStringLiteral("지원하지 않는 엑셀 파일 버전(0x%1)입니다.")
                              .arg(version, 4, 16, QLatin1Char('0'))};
        // The default for BIFF5 files until a CODEPAGE record names another.
        if (biffVersion == 5)
            m_codePage.set(1252);
        at = 4 + bof.size;

        std::vector<BoundSheet> bound;
        try {
            parseGlobals(at, bound);
        } catch (Failure &failure) {
            if (failure.complete)
                throw;
            throw Failure{QStringLiteral("통합 문서가 손상되어 읽을 수 없습니다: %1").arg(failure.message)};
        }
        // Resolve each XF's format id to what it shows.
        for (quint16 id : m_xfFormats)
            m_xfKinds.push_back(m_formats.contains(id) ? m_formats.value(id) : builtInFormatKind(id));

        // Each sheet's part of the stream ends where the next part begins. Two entries for one
        // part are damage: the file would be read once for each.
        std::vector<quint32> starts;
        // Entries of all types count, not just worksheets, because a chart or macro sheet can also
        // be what follows a worksheet.
        for (const BoundSheet &entry : bound)
            starts.push_back(entry.offset);
        std::sort(starts.begin(), starts.end());
        if (std::adjacent_find(starts.begin(), starts.end()) != starts.end())
            throw Failure{QStringLiteral("통합 문서가 손상되어 읽을 수 없습니다: 두 시트가 같은 위치를 가리킵니다.")};
        auto partEnd = [&](quint32 offset) {
            // The first start greater than this one. With starts 1000, 5000 and 9000, the part at
            // 5000 ends at 9000 and the part at 9000 ends with the stream.
            const auto later = std::upper_bound(starts.begin(), starts.end(), offset);
            return later == starts.end() ? m_stream.size() : std::min<qsizetype>(*later, m_stream.size());
        };

        for (size_t tab = 0; tab < bound.size(); ++tab) {
            const BoundSheet &entry = bound[tab];
            if (entry.type != 0)
                continue; // chart, macro and module sheets hold no cells for us
            Record sheetBof;
            // Only a readable BOF of another type leads to skipping. If the BOF is missing or cut
            // off, parseSheet() runs and reports the damage.
            if (entry.offset < m_stream.size() && recordAt(entry.offset, sheetBof) &&
                sheetBof.type == RecBof && sheetBof.size >= 4 && u16(sheetBof.data + 2) != 0x0010)
                continue; // announced as a worksheet but is not one
            // Converts the tab number to a sheet index: with a chart in tab 0 and worksheets in
            // tabs 1 and 2, active tab 2 becomes sheet 1. If the active tab is skipped, the index
            // stays 0.
            if (int(tab) == m_activeTab)
                activeSheet = int(sheetNames.size());
            try {
                sheets.append(parseSheet(entry, partEnd(entry.offset)));
            } catch (Failure &failure) {
                throw Failure{QStringLiteral("'%1' 시트가 손상되어 읽을 수 없습니다: %2")
                                  .arg(entry.name, failure.message)};
            }
            // Appended in step with sheets, so that one index serves both lists.
            sheetNames.append(entry.name);
        }
        if (sheetNames.isEmpty())
            throw Failure{QStringLiteral("통합 문서에 워크시트가 없습니다.")};
        return true;
    } catch (Failure &failure) {
        // Running out of memory is not caught here; WorkbookReader::open() handles it.
        error = failure.message;
        return false;
    }
}

ReadCell SheetCells::cell(const Entry &entry) const
{
    ReadCell cell;
    cell.kind = entry.kind;
    switch (entry.kind) {
    case CellKind::Text:
        // Text entries hold an index in value, so the number of the returned cell is not set from
        // it.
        cell.text = string(std::uint32_t(entry.value));
        break;
    case CellKind::Number:
        cell.number = entry.value;
        cell.text = numberText(entry.value);
        break;
    case CellKind::Date:
        cell.number = entry.value;
        cell.text = dateText(entry.value, entry.timeOnly, dates1904);
        break;
    case CellKind::Boolean:
        cell.number = entry.value;
        cell.text = entry.value != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        break;
    case CellKind::Error:
        cell.number = entry.value;
        cell.text = errorText(int(entry.value));
        break;
    case CellKind::Empty:
        break;
    }
    return cell;
}

ReadCell SheetContent::cell(int row, int column) const
{
    // The bounds test comes before the search, because row or column 0 would wrap around in
    // keyOf(). Positions outside the sheet and cells without a value both give a default ReadCell.
    if (!rows.m_cells || row < 1 || row > rowCount || column < 1 || column > columnCount)
        return {};
    const SheetCells::Entry *entry = rows.m_cells->find(row, column);
    return entry ? rows.m_cells->cell(*entry) : ReadCell{};
}

QString SheetContent::text(int row, int column) const
{
    return cell(row, column).text;
}

int SheetContent::cellCount() const
{
    // Counts cells that hold a value; blank cells and empty texts have no entry.
    return rows.m_cells ? int(rows.m_cells->entries.size()) : 0;
}

QStringList SheetContent::Rows::operator[](qsizetype index) const
{
    // The index counts from 0, unlike the rows of SheetContent::cell(). The list has one text per
    // column in every case, so an index out of range gives a row of empty texts.
    QStringList texts(m_columnCount);
    if (!m_cells || index < 0 || index >= m_rowCount)
        return texts;
    const auto &entries = m_cells->entries;
    const std::uint32_t first = std::uint32_t(index) << 8;
    auto it = std::lower_bound(entries.begin(), entries.end(), first,
                               [](const SheetCells::Entry &e, std::uint32_t k) { return e.key < k; });
    // All cells of a row are neighbours in the sorted entries: index 2 covers keys 512 to 767. One
    // search and a short walk therefore replace a search for each column.
    for (; it != entries.end() && (it->key >> 8) == std::uint32_t(index); ++it) {
        const qsizetype column = it->key & 0xFF;
        if (column < m_columnCount)
            texts[column] = m_cells->cell(*it).text;
    }
    return texts;
}

namespace {

// True when a directory entry of the compound file names a "Workbook" stream: entries are 128
// bytes at 128-byte positions, the UTF-16 name first and its byte length (with the final zero) at 64.
bool hasWorkbookEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Searches the raw bytes of the whole file, because the container's listing is what may be
    // missing the entry.
    const QByteArray bytes = file.readAll();
    // Eight UTF-16 characters and the final zero make 18 bytes. The size is passed explicitly
    // since the text contains zero bytes.
    static const QByteArray name("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18);
    // The search resumes one byte further on, as the same bytes can also occur in cell data; only
    // a match at a multiple of 128 with the right length field counts.
    for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1))
        if (at % 128 == 0 && at + 66 <= bytes.size() && uchar(bytes[at + 64]) == 18 && bytes[at + 65] == 0)
            return true;
    return false;
}

// The workbook stream of a compound file: "Workbook" (Excel 97 to 2003) or "Book" (Excel 5, 95).
bool readWorkbookStream(const QString &path, qint64 fileSize, QByteArray &stream, QString &error)
{
    static std::once_flag initialised;
    // libgsf must be initialised before use; call_once does it a single time even if several
    // threads open files at once.
    std::call_once(initialised, [] { gsf_init(); });
    const QString damaged = QStringLiteral("통합 문서 파일이 손상되었거나 불완전합니다.");
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!input) {
        error = QStringLiteral("%1 파일을 열 수 없습니다.").arg(path);
        return false;
    }
    GsfInfile *container = gsf_infile_msole_new(input, nullptr);
    // The container keeps its own hold on the input, so this reference is given up at once,
    // whether or not the container could be made.
    g_object_unref(input);
    if (!container) {
        error = damaged;
        return false;
    }
    // The Excel 5 copy of a file that has both is read only when there is no Excel 97 stream at all:
    // a damaged one is damage, not a reason to read the older copy, which loses every character
    // outside its code page.
    int index = -1;
    // The outer loop sets the preference: "Book" is looked for only after no entry matched
    // "Workbook". The test of index in the inner loop stops the search at the first match.
    for (const char *name : {"Workbook", "Book"}) {
        for (int i = 0; index < 0 && i < gsf_infile_num_children(container); ++i) {
            const char *found = gsf_infile_name_by_index(container, i);
            if (found && qstricmp(found, name) == 0)
                index = i;
        }
    }
    GsfInput *child = index < 0 ? nullptr : gsf_infile_child_by_index(container, index);
    // The container leaves out a stream whose entry is damaged (one longer than the file, say), so
    // a "Book" found alone is taken only when the directory has no "Workbook" entry at all.
    if (index >= 0 && qstricmp(gsf_infile_name_by_index(container, index), "Book") == 0 &&
        hasWorkbookEntry(path)) {
        g_object_unref(child);
        child = nullptr;
    }
    bool ok = false;
    if (index < 0) {
        error = QStringLiteral("파일에 엑셀 통합 문서가 들어 있지 않습니다.");
    } else if (!child) {
        error = damaged;
    } else {
        const gsf_off_t size = gsf_input_size(child);
        // A stream cannot be larger than the file that holds it.
        if (size <= 0 || size > fileSize) {
            error = damaged;
        } else {
            stream.resize(qsizetype(size));
            // Reads straight into the array; a null result means that the bytes could not all be
            // read, and the partial content is then cleared.
            ok = gsf_input_read(child, size_t(size), reinterpret_cast<guint8 *>(stream.data())) != nullptr;
            if (!ok) {
                stream.clear();
                error = damaged;
            }
        }
        g_object_unref(child);
    }
    g_object_unref(container);
    return ok;
}

} // namespace

WorkbookReader::~WorkbookReader()
{
    close();
}

void WorkbookReader::close()
{
    // Sheets handed out earlier by readSheet() stay usable, because they share ownership of their
    // cells.
    m_open = false;
    m_sheetNames.clear();
    m_sheets.clear();
    m_activeSheet = 0;
    m_biffVersion = 0;
}

bool WorkbookReader::open(const QString &path, QString *error)
{
    // Closing first means that a failed open leaves the reader closed, not still showing the
    // previous workbook.
    close();
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("%1 파일이 없습니다.").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("%1은(는) 파일이 아닙니다.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 파일을 열 수 없습니다: %2").arg(path, FileErrorReason(file.error())));
    // Eight bytes are the length of the compound-file signature, the longest one compared below.
    const QByteArray head = file.read(8);
    file.close();
    if (head.isEmpty())
        return fail(QStringLiteral("%1 파일이 비어 있습니다.").arg(path));
    // The signature of a ZIP archive, the container of .xlsx files.
    if (head.startsWith("PK\x03\x04"))
        return fail(QStringLiteral("이 파일은 Excel 2007 이상의 통합 문서(.xlsx)입니다. 먼저 Excel 97-2003 "
                                   "통합 문서(.xls)로 저장해 주세요."));
    // A bare record stream starting with the BOF of Excel 2, 3 or 4 (no compound file around it).
    if (head.size() >= 2 && uchar(head[0]) == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04))
        return fail(QStringLiteral("이 파일은 Excel 2, 3 또는 4의 통합 문서라서 읽을 수 없습니다. 먼저 "
                                   "Excel 97-2003 통합 문서(.xls)로 저장해 주세요."));
    if (!head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return fail(QStringLiteral("엑셀 통합 문서가 아닙니다."));

    try {
        QByteArray stream;
        QString problem;
        if (!readWorkbookStream(path, info.size(), stream, problem))
            return fail(problem);
        // The parser only refers to the local stream, so its results are taken over before this
        // block ends.
        WorkbookParser parser(stream);
        if (!parser.parse(problem))
            return fail(problem);
        m_sheetNames = parser.sheetNames;
        m_sheets = parser.sheets;
        m_activeSheet = parser.activeSheet;
        m_biffVersion = parser.biffVersion;
    } catch (const std::bad_alloc &) {
        // Memory can also run out between the assignments above; closing clears whatever was
        // already set.
        close();
        return fail(QStringLiteral("메모리가 부족하여 %1 파일을 읽을 수 없습니다.").arg(path));
    }
    // Set last, so readSheet() answers only when everything has been loaded.
    m_open = true;
    return true;
}

std::optional<SheetContent> WorkbookReader::readSheet(int index, QString *error) const
{
    auto fail = [&](const QString &message) -> std::optional<SheetContent> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (!m_open)
        return fail(QStringLiteral("열려 있는 통합 문서가 없습니다."));
    // The index counts worksheets from 0 in the order of the sheet names; the message counts from
    // 1.
    if (index < 0 || index >= sheetCount())
        return fail(QStringLiteral("통합 문서에 %1번째 시트가 없습니다.").arg(index + 1));
    return m_sheets[index];
}

} // namespace hv::xls
