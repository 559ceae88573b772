/*
 * Turns the model's hourly answers into the stored day and year files and reads them back. A day
 * file is split into name and value views over one byte buffer, which addDay turns into a rate per
 * address and, through prefix sums, into a mean per entity in the year table. LoadYearTable fills
 * that table from the year file, or from the day files when there is none, and SaveDayFile writes
 * both. A path noted in model.UnreadableFiles at loading is refused at saving. In the table months
 * count from 0, days from 1; day 0 holds the month's mean.
 */
#include "monitor/dayfiles.h"

#include "app/fileio.h"
#include "app/text.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <charconv>
#include <cmath>

namespace hv::monitor {
namespace {

bool isBlank(char c)
{
    // The cast matters where char is signed: CP949 bytes of 0x80 and above would come out negative
    // and pass as blanks.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// SplitFirst on "|": the text before the first bar; the rest, trimmed, stays in `rest`.
std::string_view splitValue(std::string_view &rest)
{
    // "a |b" gives "a " and leaves "b": the piece before the bar keeps its own blanks. Once the
    // text is used up, further calls return empty pieces, which ParseStatuses relies on for short
    // lines.
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
        const std::string_view first = rest;
        rest = {};
        return first;
    }
    const std::string_view first = rest.substr(0, bar);
    rest = trimmed(rest.substr(bar + 1));
    return first;
}

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Calls f for each line of CP949 content (CR LF, LF or CR end a line).
template <typename F> void forEachLine(const QByteArray &content, F f)
{
    // Bytes can be scanned singly because no second byte of a CP949 character equals CR or LF. A,
    // CR LF, CR LF, B gives three lines, the middle one empty; a line end at the very end adds no
    // further line. The views handed to f point into `content`.
    const char *p = content.constData();
    const char *end = p + content.size();
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\r' && *q != '\n')
            ++q;
        f(std::string_view(p, static_cast<size_t>(q - p)));
        if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n')
            ++q;
        p = q + 1;
    }
}

void appendLineEnd(QByteArray &out)
{
    out.append("\r\n", 2);
}

bool writeStored(const QString &path, const QByteArray &content, QString *error)
{
    // Lifts the read-only mark for the write and sets it again even when the write failed, so that
    // a failure does not leave the old file writable.
    files::setReadOnly(path, false);
    const bool ok = files::writeAtomic(path, content, error);
    files::setReadOnly(path, true);
    return ok;
}

std::vector<QByteArray> addressBytes(const TNetworkModel &model)
{
    std::vector<QByteArray> bytes;
    bytes.reserve(model.Addresses.size());
    for (const TAddressRec &a : model.Addresses)
        bytes.push_back(text::toCp949(a.address));
    return bytes;
}

bool allDifferent(const std::vector<QByteArray> &addresses)
{
    // Letter case is folded because the file's index does so too: two addresses that differ in
    // case alone would find the same line.
    QSet<QByteArray> seen;
    seen.reserve(static_cast<qsizetype>(addresses.size()));
    for (const QByteArray &a : addresses) {
        const QByteArray folded = a.toLower();
        if (seen.contains(folded))
            return false;
        seen.insert(folded);
    }
    return true;
}

void addDay(TNetworkModel &model, const TDayFile &file, int month, int day,
            const std::vector<QByteArray> &addresses, bool addressesDiffer)
{
    // Entity e goes to column e - 1, as entity 0 has no column.
    const int n = model.addressCount();
    // Reading line i directly equals a lookup only when no address occurs twice, since a lookup
    // gives the first matching line.
    const bool inOrder = addressesDiffer && file.alignedWith(addresses);
    // Prefix sums of the address rates, so each entity is one subtraction.
    std::vector<double> prefix(static_cast<size_t>(n) + 1, 0.0);
    for (int a = 0; a < n; ++a) {
        // An address without a line in the file counts as rate 0 and still takes part in its
        // entity's mean.
        const auto values = inOrder ? std::optional(file.lineValues(a)) : file.values(addresses[a]);
        const double rate = values ? CountAnswered(*values) / double(SlotCount) : 0.0;
        prefix[a + 1] = prefix[a] + rate;
    }
    for (int e = 1; e < static_cast<int>(model.Entities.size()) && e - 1 < model.YearTable.columns(); ++e) {
        const TEntityRec &rec = model.Entities[e];
        // Rates 1, 0.5, 0 and 0.5 give the prefix 0, 1, 1.5, 1.5, 2; an entity holding addresses 1
        // to 2 gets (1.5 - 1) / 2 = 0.25. Both bounds are inclusive and clamped to the address
        // list, and an entity left without addresses gets 0.
        const int first = std::max(rec.firstAddress, 0);
        const int last = std::min(rec.lastAddress, n - 1);
        double cell = 0;
        if (last >= first)
            cell = (prefix[last + 1] - prefix[first]) / (last - first + 1);
        model.YearTable.at(month, day, e - 1) = cell;
    }
}

} // namespace

QString MonitorFolder(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("xls"));
}

QString DayFilePath(const QString &programFolder, const QDate &day)
{
    return QDir(MonitorFolder(programFolder))
        .filePath(day.toString(QStringLiteral("yyyy.MM.dd")) + QStringLiteral(".tmp"));
}

QString YearFilePath(const QString &programFolder, int year)
{
    // The resulting string is also a key in model.UnreadableFiles, so LoadYearTable and
    // SaveDayFile have to be given the same program folder for the refusal to work.
    return QDir(MonitorFolder(programFolder))
        .filePath(QStringLiteral("%1.tmp").arg(year, 4, 10, QLatin1Char('0')));
}

QString ReportFilePath(const QString &programFolder, const QDate &day)
{
    return QDir(MonitorFolder(programFolder))
        .filePath(day.toString(QStringLiteral("yyyy.MM.dd")) + QStringLiteral(".xls"));
}

QString MonthReportFilePath(const QString &programFolder, int year, int month)
{
    return QDir(MonitorFolder(programFolder))
        .filePath(QStringLiteral("%1.%2.xls").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')));
}

QString NonSmokingFilePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("금연.dat"));
}

size_t TDayFile::NoCaseHash::operator()(std::string_view s) const
{
    // Folds each byte first so that names NoCaseEqual holds equal get the same hash; without that
    // the map would miss them.
    size_t h = 1469598103934665603ull;
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(foldAscii(c))) * 1099511628211ull;
    return h;
}

bool TDayFile::NoCaseEqual::operator()(std::string_view a, std::string_view b) const
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    return true;
}

bool TDayFile::load(const QString &path, QString *error)
{
    QByteArray content;
    // A missing file leaves `error` untouched; by the empty reason LoadYearTable tells it from a
    // file that exists but could not be read.
    const bool ok = QFileInfo::exists(path) && files::readAll(path, content, error);
    setContent(ok ? content : QByteArray());
    return ok;
}

void TDayFile::setContent(QByteArray content)
{
    // FLines and FIndex hold views into FContent, so they are emptied before the buffer is
    // replaced, and FContent must stay unchanged while they are in use.
    FIndex.clear();
    FIndexed = false;
    FLines.clear();
    FContent = std::move(content);
    forEachLine(FContent, [this](std::string_view line) {
        // Lines without "=" are dropped, so an index into FLines is not a line number of the file.
        // The first "=" divides name and values, and neither part is trimmed.
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos)
            FLines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    });
}

std::optional<std::string_view> TDayFile::values(const QByteArray &address) const
{
    if (!FIndexed) {
        FIndex.reserve(FLines.size());
        for (const auto &[name, values] : FLines)
            FIndex.try_emplace(name, values); // the first line wins
        FIndexed = true;
    }
    const auto it = FIndex.find(std::string_view(address.constData(), static_cast<size_t>(address.size())));
    if (it == FIndex.end())
        return std::nullopt;
    // The view points into FContent and lasts until the next load or setContent.
    return it->second;
}

bool TDayFile::alignedWith(const std::vector<QByteArray> &addresses) const
{
    if (FLines.size() < addresses.size())
        return false;
    const NoCaseEqual equal;
    for (size_t i = 0; i < addresses.size(); ++i)
        if (!equal(FLines[i].first, std::string_view(addresses[i].constData(), size_t(addresses[i].size()))))
            return false;
    return true;
}

std::array<quint8, SlotCount> ParseStatuses(std::string_view values)
{
    std::array<quint8, SlotCount> status;
    std::string_view rest = values;
    for (int s = 0; s < SlotCount; ++s) {
        std::string_view field = trimmed(splitValue(rest));
        // from_chars accepts no plus sign, so "+1" loses it here; a lone "+" is kept and then
        // fails to parse.
        if (field.size() > 1 && field.front() == '+')
            field.remove_prefix(1);
        int number = -1;
        const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), number);
        const bool whole = ec == std::errc() && ptr == field.data() + field.size() && !field.empty();
        // Only the three known states are kept; anything else means the address was not seen.
        status[s] = (whole && number >= StatusChecking && number <= StatusNotAnswered)
                        ? static_cast<quint8>(number)
                        : quint8(StatusNotAnswered);
    }
    return status;
}

int CountAnswered(std::string_view values)
{
    // One pass with the splitting rules of splitValue: after a bar leading blanks go, and the
    // end of the text loses its trailing blanks.
    const std::string_view text = [values] {
        std::string_view t = values;
        while (!t.empty() && isBlank(t.back()))
            t.remove_suffix(1);
        return t;
    }();
    if (values.find('|') == std::string_view::npos)
        return values == "1" ? 1 : 0;
    int count = 0;
    size_t pos = 0;
    // "0| 1|1 " is first cut to "0| 1|1": slot 0 is "0", the blank before slot 1 is skipped, slots
    // 1 and 2 count, and the result is 2. The match is exact, so "+1" or a "1 " before a bar is
    // not counted, though ParseStatuses reads both as 1.
    for (int s = 0; s < SlotCount && pos <= text.size(); ++s) {
        if (s > 0)
            while (pos < text.size() && isBlank(text[pos]))
                ++pos;
        if (s > 0 && pos >= text.size())
            break;
        size_t bar = text.find('|', pos);
        if (bar == std::string_view::npos)
            bar = text.size();
        if (bar - pos == 1 && text[pos] == '1')
            ++count;
        pos = bar + 1;
    }
    return count;
}

QByteArray FormatRate(double value)
{
    // NaN and infinity are written as 0 as well: ParseRate would refuse them, and LoadYearTable
    // stops at the first refused field.
    if (value == 0 || !std::isfinite(value))
        return QByteArrayLiteral("0");
    // Fifteen significant digits, correctly rounded, then laid out the way general number
    // formatting does: fixed from 1E-5 up to 1E15, exponent form outside.
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    // 11/24 becomes "4.58333333333333e-01": digits "458333333333333", exponent -1, laid out as
    // "0.458333333333333". Trailing zeros go, so 0.5 is just "5" with exponent -1.
    const size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.')
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int exponent = 0;
    std::string_view expText = sci.substr(epos + 1);
    if (!expText.empty() && expText.front() == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    QByteArray out;
    if (value < 0)
        out += '-';
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out += "0.";
            out += QByteArray(-exponent - 1, '0');
            out += digits.c_str();
        } else {
            const size_t intDigits = static_cast<size_t>(exponent) + 1;
            // Digits "15" with exponent 2 need three integer places and become "150"; digits "125"
            // with exponent 1 become "12.5".
            if (digits.size() <= intDigits) {
                out += digits.c_str();
                out += QByteArray(static_cast<qsizetype>(intDigits - digits.size()), '0');
            } else {
                out += QByteArray(digits.data(), static_cast<qsizetype>(intDigits));
                out += '.';
                out +=
                    QByteArray(digits.data() + intDigits, static_cast<qsizetype>(digits.size() - intDigits));
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += QByteArray(digits.data() + 1, static_cast<qsizetype>(digits.size() - 1));
        }
        out += 'E';
        out += QByteArray::number(exponent);
    }
    return out;
}

std::optional<double> ParseRate(std::string_view text)
{
    const std::string_view t = trimmed(text);
    if (t.empty())
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    // A rate is a fraction; anything else is damage (and would draw past the charts' axes).
    if (ec != std::errc() || ptr != t.data() + t.size() || !(value >= 0 && value <= 1))
        return std::nullopt;
    return value;
}

QByteArray DayFileContent(const TNetworkModel &model)
{
    QByteArray out;
    // 24 digits, 23 bars, "=" and CR LF make 50 bytes, which leaves 22 for the address; a longer
    // one just makes the buffer grow.
    out.reserve(static_cast<qsizetype>(model.Addresses.size()) * 72);
    for (const TAddressRec &a : model.Addresses) {
        out += text::toCp949(a.address);
        out += '=';
        for (int s = 0; s < SlotCount; ++s) {
            if (s > 0)
                out += '|';
            const quint8 status = a.status[s];
            if (status < 10) // always, in practice: a byte per status, not a number object
                out += char('0' + status);
            else
                out += QByteArray::number(status);
        }
        appendLineEnd(out);
    }
    return out;
}

QByteArray YearFileContent(const TNetworkModel &model)
{
    const TYearTable &table = model.YearTable;
    QByteArray out;
    out.reserve(TYearTable::Months * TYearTable::DayIndexes * (table.columns() * 4 + 2));
    // Every day index is written, including 0 and the days past a month's end, so that the cells
    // of month m and day d stand on line m * DayIndexes + d. LoadYearTable divides the line number
    // back the same way.
    for (int m = 0; m < TYearTable::Months; ++m) {
        for (int d = 0; d < TYearTable::DayIndexes; ++d) {
            for (int c = 0; c < table.columns(); ++c) {
                if (c > 0)
                    out += '|';
                out += FormatRate(table.at(m, d, c));
            }
            appendLineEnd(out);
        }
    }
    return out;
}

bool SaveDayFile(const TNetworkModel &model, const QString &dayPath, const QString &yearPath, QString *error,
                 QString *failedPath)
{
    // A file that could not be read is not written over: its stored hours or days would be lost.
    const auto refuseUnread = [&model](const QString &path, QString *why) {
        const auto it = model.UnreadableFiles.constFind(path);
        if (it == model.UnreadableFiles.cend())
            return false;
        if (why)
            *why = QStringLiteral("읽을 수 없었던 파일이라 덮어쓰지 않았습니다: %1").arg(*it);
        return true;
    };
    const bool dayOk = !refuseUnread(dayPath, error) && writeStored(dayPath, DayFileContent(model), error);
    // After a failed day file the year file is still tried, but without `error`, so the first
    // reason is not overwritten.
    QString *yearError = dayOk ? error : nullptr;
    const bool yearOk =
        !refuseUnread(yearPath, yearError) && writeStored(yearPath, YearFileContent(model), yearError);
    if (failedPath && !(dayOk && yearOk))
        *failedPath = dayOk ? yearPath : dayPath;
    return dayOk && yearOk;
}

bool SaveDayFile(const TNetworkModel &model, const QString &programFolder, QString *error,
                 QString *failedPath)
{
    files::ensureFolder(MonitorFolder(programFolder));
    return SaveDayFile(model, DayFilePath(programFolder, model.day()),
                       YearFilePath(programFolder, model.CurYear), error, failedPath);
}

void AddDayToYearTable(TNetworkModel &model, const TDayFile &file, int month, int day)
{
    // Writes just the day's own cells: the month's mean at day 0 stays as it was. `month` counts
    // from 0 and `day` from 1.
    const std::vector<QByteArray> addresses = addressBytes(model);
    addDay(model, file, month, day, addresses, allDifferent(addresses));
}

bool LoadYearTable(TNetworkModel &model, const QString &programFolder, const TProgress &progress)
{
    TYearTable &table = model.YearTable;
    const QString yearPath = YearFilePath(programFolder, model.CurYear);
    if (QFileInfo::exists(yearPath)) {
        QByteArray content;
        QString reason;
        if (!files::readAll(yearPath, content, &reason)) {
            // The days it holds stay unknown (0) in memory and the file stays as it is.
            model.UnreadableFiles.insert(yearPath, reason);
            return table.columns() >= 2;
        }
        if (table.columns() < 2)
            return false;
        std::vector<std::string_view> lines;
        forEachLine(content, [&lines](std::string_view line) { lines.push_back(line); });
        const int columns = table.columns();
        for (int i = 0; i < TYearTable::Months * TYearTable::DayIndexes; ++i) {
            const int m = i / TYearTable::DayIndexes, d = i % TYearTable::DayIndexes;
            if (m + 1 == model.CurMonth && d == model.CurDay)
                continue; // today's cells come from the day file through the model
            // A short file is accepted: the cells it does not reach keep the values they had.
            if (i >= static_cast<int>(lines.size()))
                return true;
            std::string_view rest = lines[i];
            for (int c = 0; c < columns; ++c) {
                // The last column takes everything after the last bar it sees.
                const std::string_view field = c + 1 < columns ? splitValue(rest) : rest;
                // With three columns, the line "0.1|0.2|0.3|0.4" gives the last one "0.3|0.4",
                // which is no number. A file made for another count of entities therefore ends the
                // load here, and the cells read so far are kept.
                const auto value = ParseRate(field);
                if (!value)
                    return true;
                table.at(m, d, c) = *value;
            }
        }
        return true;
    }

    const std::vector<QByteArray> addresses = addressBytes(model);
    const bool addressesDiffer = allDifferent(addresses);
    TDayFile file;
    int cumulative = 0;
    for (int m = 0; m < TYearTable::Months; ++m) {
        const int days = QDate(model.CurYear, m + 1, 1).daysInMonth();
        for (int d = 1; d <= days; ++d) {
            if (progress.show)
                progress.show(QStringLiteral("IP 데이터 확인중 %1월 %2일").arg(m + 1).arg(d), cumulative + d,
                              365);
            if (m + 1 == model.CurMonth && d == model.CurDay)
                continue;
            const QString dayPath = DayFilePath(programFolder, QDate(model.CurYear, m + 1, d));
            QString reason;
            if (file.load(dayPath, &reason)) {
                addDay(model, file, m, d, addresses, addressesDiffer);
            } else {
                // A year made without that day would keep its zeros once written: it is made
                // again from the day files when the day can be read.
                if (!reason.isEmpty() && !model.UnreadableFiles.contains(yearPath))
                    model.UnreadableFiles.insert(
                        yearPath, QStringLiteral("%1 파일을 읽을 수 없어 연간 자료를 만들 수 없습니다: %2")
                                      .arg(QDir::toNativeSeparators(dayPath), reason));
                for (int c = 0; c < table.columns(); ++c)
                    table.at(m, d, c) = 0;
            }
        }
        // Day by day along the rows of the table (a column's days lie a whole row apart); each
        // column's sum still adds its days in order.
        std::vector<double> sums(static_cast<size_t>(table.columns()), 0.0);
        for (int d = 1; d <= days; ++d)
            for (int c = 0; c < table.columns(); ++c)
                sums[static_cast<size_t>(c)] += table.at(m, d, c);
        // The sum is divided by all days of the month, so days without a file count as 0: one day
        // at 0.6 in a month of 30 gives 0.02. Today's cell counts with the value it holds at this
        // moment.
        for (int c = 0; c < table.columns(); ++c)
            table.at(m, 0, c) = sums[static_cast<size_t>(c)] / days;
        cumulative += days;
    }
    if (progress.close)
        progress.close();
    return true;
}

} // namespace hv::monitor
