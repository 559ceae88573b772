/*
 * Builds a workbook in memory and turns it into file bytes on saving. Sheets hand out ranges, and
 * a range writes values, styles, merges and sizes into its sheet's maps. Cells hold only an index
 * into one style table shared by the whole workbook, so a style change looks up or adds a table
 * entry and stores the new index. Faults go to the workbook through setError, building goes on,
 * and save then writes nothing. Column fitting uses the text recorded beside each value, so it
 * must run after the values and fonts are set.
 */
#include "xls/workbook.h"

#include "xls/textwidth.h"

#include "app/fileio.h"
#include "xls/biff8writer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace hv::xls {

namespace {

// Styling more cells than this at once is a caller's mistake (a whole column of 65536 rows times
// many columns), not a report; refuse rather than eat the memory.
constexpr qint64 MaxStyledCellsPerCall = 2'000'000;

// Captures are 1 sign, 2 whole part, 3 point with decimals, 4 exponent; valueAsTyped relies on
// these numbers. Each part is optional, so an empty string or a lone "-" also matches and the
// caller has to check for digits itself. "1,234" matches through the second alternative, while
// "12,34" matches neither.
const QRegularExpression &numberPattern()
{
    // Plain digits or digits grouped by thousands, optional decimals and exponent.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?)(\d+|\d{1,3}(?:,\d{3})+)?(\.\d*)?(?:[eE]([+-]?\d+))?$)"));
    return pattern;
}

// The last range holds the first halves of surrogate pairs, so a character outside the 16-bit
// range counts as one wide character. The caller must skip the second halves.
bool isWideCharacter(char16_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0xD800 && c <= 0xDBFF);
}

// Estimated width of a text in characters of the default font (a digit of 10-point Arial).
double estimatedTextWidth(const QString &text, const CellStyle &style)
{
    double units = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0xDC00 && c <= 0xDFFF)
            continue; // second half of a pair, counted with the first
        units += isWideCharacter(c) ? 1.8 : 1.0;
    }
    // Scales linearly from 10 points: two Hangul syllables at 10 points give 2 * 1.8 = 3.6, or
    // 4.35 with the margin, and at 20 points 7.2 plus the margin.
    double width = units * style.fontSize / 10.0;
    if (style.bold)
        width *= 1.08;
    return width + 0.75; // the margin a fitted column keeps around its text
}

// Width a column needs for a text, in characters of the workbook's default font (its digit
// width): measured in the fonts the system shows, with room for the cell's padding and for
// readers that set text a little wider; estimated when no font can be loaded.
// `digit` is the measured width of a digit of the default font, if any.
double fittedTextWidth(const QString &text, const CellStyle &style, std::optional<double> digit)
{
    const std::optional<double> pixels = measuredTextPixels(text, style.fontName, style.fontSize, style.bold);
    // Dividing by the digit width turns pixels into column characters: 70 pixels with a 7-pixel
    // digit give 70 * 1.1 / 7 + 1.5 = 12.5. Both measurements must exist and the digit must be
    // above zero, otherwise the estimate takes over.
    if (digit && pixels && *digit > 0)
        return *pixels * 1.1 / *digit + 1.5;
    return estimatedTextWidth(text, style);
}

QString generalNumberText(double number)
{
    // The limit keeps the conversion to qint64 in range and exact. Callers pass finite numbers
    // only.
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 becomes "0.3".
    return QString::number(number, 'g', 15);
}

} // namespace

// Hashes each field that operator== compares, so equal styles meet in the style index. A field
// added to CellStyle should be added here too, or styles differing only in it will all collide.
size_t qHash(const CellStyle &style, size_t seed)
{
    // No colour gives -1, which no real colour can produce, so "automatic" stays apart from black,
    // which is 0.
    auto colorKey = [](const std::optional<Rgb> &c) {
        return c ? int(c->red) << 16 | int(c->green) << 8 | int(c->blue) : -1;
    };
    // Packs two bits per edge, enough for weights 0 to 3. Thin left and medium bottom give 1, 0,
    // 0, 2, which packs to 66.
    int borders = 0;
    for (BorderWeight weight : style.borders)
        borders = borders << 2 | int(weight);
    return qHashMulti(seed, style.fontName, style.fontSize, style.bold, colorKey(style.fontColor),
                      colorKey(style.fill), int(style.horizontal) << 4 | int(style.vertical), borders,
                      int(style.numberFormat));
}

// Decides in order: empty, forced text, number, and otherwise text. Text that fails as a number
// keeps the string exactly as typed, including outer spaces and the percent sign, because only the
// copy in `candidate` is trimmed.
CellValue valueAsTyped(const QString &typed, std::optional<NumberFormat> *format)
{
    CellValue value;
    // Clears what the caller passed in, so the early returns below leave no format behind.
    if (format)
        format->reset();
    if (typed.isEmpty())
        return value;
    if (typed.startsWith(QLatin1Char('\''))) {
        value.kind = CellValue::Kind::Text;
        value.text = typed.mid(1);
        return value;
    }
    QString candidate = typed.trimmed();
    bool percent = false;
    if (candidate.endsWith(QLatin1Char('%'))) {
        percent = true;
        candidate.chop(1);
        candidate = candidate.trimmed();
    }
    const QRegularExpressionMatch match = numberPattern().match(candidate);
    // Needs a digit before or after the point. Capture 3 includes the point itself, so "." has
    // size 1 and stays text, while ".5" has size 2 and counts.
    const bool hasDigits = match.hasMatch() && (!match.captured(2).isEmpty() || match.captured(3).size() > 1);
    if (!hasDigits) {
        value.kind = CellValue::Kind::Text;
        value.text = typed;
        return value;
    }
    const bool grouped = match.captured(2).contains(QLatin1Char(','));
    const bool decimals = match.captured(3).size() > 1;
    qint64 exponent = match.captured(4).isEmpty() ? 0 : match.captured(4).toLongLong();
    if (percent)
        exponent -= 2; // parse "13" with exponent -2 rather than divide, so 0.13 is exact
    // Supplies the zero that ".5" leaves out, giving "0.5". Below, the commas go and a trailing
    // point is dropped, so "5." becomes "5" before the exponent is attached.
    const QString mantissa = match.captured(1) +
                             (match.captured(2).isEmpty() ? QStringLiteral("0") : match.captured(2)) +
                             match.captured(3);
    QString normal = mantissa;
    normal.remove(QLatin1Char(','));
    if (normal.endsWith(QLatin1Char('.')))
        normal.chop(1);
    bool ok = false;
    // One conversion handles every form: "13%" arrives as "13e-2" and "1,234.5" as "1234.5e0".
    const double number = (normal + QStringLiteral("e%1").arg(exponent)).toDouble(&ok);
    // A number too large for a double, such as "1e400", is kept as text instead of becoming
    // infinite.
    if (!ok || !std::isfinite(number)) {
        value.kind = CellValue::Kind::Text;
        value.text = typed;
        return value;
    }
    value.kind = CellValue::Kind::Number;
    value.number = number;
    // Percent wins over grouping, as a cell has one format: "1,300%" gives Percent and "1,234.5"
    // gives ThousandsDecimal. A plain number implies none, so the cell's format is left alone.
    if (format) {
        if (percent)
            *format = decimals ? NumberFormat::PercentDecimal : NumberFormat::Percent;
        else if (grouped)
            *format = decimals ? NumberFormat::ThousandsDecimal : NumberFormat::Thousands;
    }
    return value;
}

// Reports the first rule broken, in the order empty, length, characters, apostrophes, duplicates.
// Length counts UTF-16 units, so a character stored as a surrogate pair takes two of the 31.
QString sheetNameError(const QString &name, const QStringList &existing)
{
    if (name.isEmpty())
        return QStringLiteral("시트 이름은 비워 둘 수 없습니다.");
    if (name.size() > MaxSheetNameLength)
        return QStringLiteral("시트 이름 \"%1\"이(가) %2자보다 깁니다.")
            .arg(name, QString::number(MaxSheetNameLength));
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    for (QChar ch : name) {
        if (forbidden.contains(ch))
            return QStringLiteral("시트 이름 \"%1\"에 사용할 수 없는 '%2' 문자가 들어 있습니다.")
                .arg(name, ch);
    }
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return QStringLiteral("시트 이름 \"%1\"은(는) 아포스트로피(')로 시작하거나 끝날 수 없습니다.")
            .arg(name);
    for (const QString &other : existing) {
        if (other.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("이름이 \"%1\"인 시트가 이미 있습니다.").arg(other);
    }
    return {};
}

// `rect` is written only on success, so a caller's value survives a refused reference.
bool parseA1(const QString &reference, CellRect &rect)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\$?([A-Za-z]{1,3})\$?(\d{1,5})(?::\$?([A-Za-z]{1,3})\$?(\d{1,5}))?$)"));
    const QRegularExpressionMatch match = pattern.match(reference.trimmed());
    if (!match.hasMatch())
        return false;
    // Reads the letters as a base 26 number whose digits run from 1 to 26: "AB" is 1 * 26 + 2 =
    // 28. At most three letters reach here, so the value fits easily in an int.
    auto column = [](const QString &letters) {
        int value = 0;
        for (QChar ch : letters)
            value = value * 26 + (ch.toUpper().unicode() - 'A' + 1);
        return value;
    };
    CellRect parsed;
    parsed.firstColumn = column(match.captured(1));
    parsed.firstRow = match.captured(2).toInt();
    parsed.lastColumn = match.captured(3).isEmpty() ? parsed.firstColumn : column(match.captured(3));
    parsed.lastRow = match.captured(4).isEmpty() ? parsed.firstRow : match.captured(4).toInt();
    // Corners may come in any order: "C5:A2" becomes A2:C5. The limits are checked after this,
    // which also refuses row 0 and columns such as "ZZZ" that the pattern lets through.
    if (parsed.firstColumn > parsed.lastColumn)
        std::swap(parsed.firstColumn, parsed.lastColumn);
    if (parsed.firstRow > parsed.lastRow)
        std::swap(parsed.firstRow, parsed.lastRow);
    if (parsed.firstRow < 1 || parsed.lastRow > MaxRows || parsed.firstColumn < 1 ||
        parsed.lastColumn > MaxColumns)
        return false;
    rect = parsed;
    return true;
}

// Undoes the letter arithmetic of parseA1. There is no zero digit, hence the column - 1: 28 gives
// 27 % 26 = 1, "B", then 27 / 26 = 1, "A", so "AB". Zero or a negative number gives an empty
// string.
QString columnName(int column)
{
    QString name;
    while (column > 0) {
        const int digit = (column - 1) % 26;
        name.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return name;
}

// ---------------------------------------------------------------------------------------- Range

template <typename Change> Range &Range::restyle(Change change)
{
    if (!m_sheet)
        return *this;
    Workbook &book = m_sheet->workbook();
    QHash<int, int> restyled; // old style -> new style, as many cells share a style
    auto apply = [&](int &styleIndex) {
        auto found = restyled.constFind(styleIndex);
        if (found != restyled.constEnd()) {
            styleIndex = *found;
            return;
        }
        // Must be a copy: internStyle may grow the style table, which would invalidate a reference
        // into it, and the original entry is still used by other cells.
        CellStyle style = book.style(styleIndex);
        change(style);
        const int newIndex = book.internStyle(style);
        restyled.insert(styleIndex, newIndex);
        styleIndex = newIndex;
    };
    // Changes the default that touch gives to new cells, then the cells that already exist. No
    // cells are created, so formatting a whole sheet stays cheap.
    if (m_wholeSheet) {
        apply(m_sheet->m_defaultStyle);
        for (auto &[key, cell] : m_sheet->m_cells)
            apply(cell.style);
        return *this;
    }
    // A full column has 65536 cells, so 30 full columns (1,966,080 cells) pass and 31 (2,031,616)
    // are refused.
    const qint64 area =
        qint64(m_rect.lastRow - m_rect.firstRow + 1) * (m_rect.lastColumn - m_rect.firstColumn + 1);
    if (area > MaxStyledCellsPerCall) {
        book.setError(QStringLiteral("%1%2:%3%4 범위가 너무 커서 셀마다 서식을 지정할 수 없습니다.")
                          .arg(columnName(m_rect.firstColumn))
                          .arg(m_rect.firstRow)
                          .arg(columnName(m_rect.lastColumn))
                          .arg(m_rect.lastRow));
        return *this;
    }
    // Creates the cells that are missing, since an empty cell needs an entry to carry a border or
    // fill.
    for (int row = m_rect.firstRow; row <= m_rect.lastRow; ++row)
        for (int column = m_rect.firstColumn; column <= m_rect.lastColumn; ++column)
            apply(m_sheet->touch(row, column).style);
    return *this;
}

// Gate for the setters that check an argument. An invalid range returns false without recording an
// error here. After a true result m_sheet is not null, which callers rely on when they use it.
bool Range::accepts(bool acceptable, const QString &problem)
{
    if (m_sheet && !acceptable)
        m_sheet->workbook().setError(problem);
    return m_sheet && acceptable;
}

// Calls `write` on each cell of the block, creating missing ones. Cells covered by a merge are
// skipped, so a value written over a merged block lands only in its top left cell.
template <typename Write> Range &Range::writeValues(Write write)
{
    if (!accepts(!m_wholeSheet, QStringLiteral("시트 전체에는 값을 지정할 수 없습니다.")))
        return *this;
    for (int row = m_rect.firstRow; row <= m_rect.lastRow; ++row)
        for (int column = m_rect.firstColumn; column <= m_rect.lastColumn; ++column)
            if (!m_sheet->hiddenByMerge(row, column))
                write(m_sheet->touch(row, column));
    return *this;
}

// Interprets the text once and stores the same result in each cell. The length limit applies to
// the text as typed, so a leading apostrophe counts towards it.
Range &Range::setValue(const QString &typed)
{
    if (!accepts(typed.size() <= MaxCellTextLength,
                 QStringLiteral("셀 텍스트가 %1자보다 깁니다.").arg(MaxCellTextLength)))
        return *this;
    std::optional<NumberFormat> format;
    const CellValue value = valueAsTyped(typed, &format);
    Workbook &book = m_sheet->workbook();
    return writeValues([&](Cell &cell) {
        cell.value = value;
        cell.shownText = value.kind == CellValue::Kind::Text ? value.text : typed.trimmed();
        // Typing a percentage or a grouped number into a general cell gives it that format.
        if (format && book.style(cell.style).numberFormat == NumberFormat::General) {
            // Copied before interning, because adding a style can move the table. A cell that
            // already has a format other than General keeps it.
            CellStyle style = book.style(cell.style);
            style.numberFormat = *format;
            cell.style = book.internStyle(style);
        }
    });
}

// Stores the text without interpreting it, so "12" stays text. An empty string makes the value
// Empty rather than a Text cell with nothing in it.
Range &Range::setString(const QString &text)
{
    if (!accepts(text.size() <= MaxCellTextLength,
                 QStringLiteral("셀 텍스트가 %1자보다 깁니다.").arg(MaxCellTextLength)))
        return *this;
    CellValue value;
    if (!text.isEmpty())
        value = CellValue{CellValue::Kind::Text, 0, text};
    return writeValues([&](Cell &cell) {
        cell.value = value;
        cell.shownText = text;
    });
}

// Leaves the cell's number format alone; the overload with a format replaces it.
Range &Range::setNumber(double number)
{
    if (!accepts(std::isfinite(number), QStringLiteral("셀에 무한대 값을 넣을 수 없습니다.")))
        return *this;
    const QString shown = generalNumberText(number);
    return writeValues([&](Cell &cell) {
        cell.value = CellValue{CellValue::Kind::Number, number, {}};
        cell.shownText = shown;
    });
}

Range &Range::setNumber(double number, NumberFormat format)
{
    if (!accepts(std::isfinite(number), QStringLiteral("셀에 무한대 값을 넣을 수 없습니다.")))
        return *this;
    // What the cell shows, for fitting widths.
    QString shown;
    // The percent forms mirror the format's rounding: 0.1234 is shown as "12%" in Percent and
    // "12.34%" in PercentDecimal.
    switch (format) {
    case NumberFormat::Percent:
        shown = QString::number(std::round(number * 100), 'f', 0) + u'%';
        break;
    case NumberFormat::PercentDecimal:
        shown = QString::number(number * 100, 'f', 2) + u'%';
        break;
    default:
        shown = generalNumberText(number);
        break;
    }
    Workbook &book = m_sheet->workbook();
    return writeValues([&](Cell &cell) {
        cell.value = CellValue{CellValue::Kind::Number, number, {}};
        cell.shownText = shown;
        CellStyle style = book.style(cell.style);
        style.numberFormat = format;
        cell.style = book.internStyle(style);
    });
}

// Empties values only. Styles, merges and sizes stay, and the cells keep their entries.
Range &Range::clear()
{
    if (!m_sheet)
        return *this;
    for (auto &[key, cell] : m_sheet->m_cells) {
        if (m_wholeSheet || m_rect.contains(key.first, key.second)) {
            cell.value = CellValue{};
            cell.shownText.clear();
        }
    }
    return *this;
}

Range &Range::setFontName(const QString &name)
{
    if (!accepts(!name.isEmpty() && name.size() <= 31,
                 QStringLiteral("글꼴 이름 \"%1\"은(는) 사용할 수 없습니다.").arg(name)))
        return *this;
    return restyle([&](CellStyle &s) { s.fontName = name; });
}

Range &Range::setFontSize(double points)
{
    if (!accepts(points >= 1 && points <= 409,
                 QStringLiteral("글꼴 크기 %1이(가) 1~409포인트 범위를 벗어납니다.").arg(points)))
        return *this;
    // The file keeps sizes in twentieths of a point.
    const double size = std::round(points * 20) / 20;
    return restyle([&](CellStyle &s) { s.fontSize = size; });
}

Range &Range::setBold(bool bold)
{
    return restyle([&](CellStyle &s) { s.bold = bold; });
}

Range &Range::setFontColor(Rgb color)
{
    return restyle([&](CellStyle &s) { s.fontColor = color; });
}

Range &Range::setHorizontalAlignment(HorizontalAlignment alignment)
{
    return restyle([&](CellStyle &s) { s.horizontal = alignment; });
}

Range &Range::setVerticalAlignment(VerticalAlignment alignment)
{
    return restyle([&](CellStyle &s) { s.vertical = alignment; });
}

Range &Range::setFill(Rgb color)
{
    return restyle([&](CellStyle &s) { s.fill = color; });
}

Range &Range::setBorder(Edge edge, BorderWeight weight)
{
    return restyle([&](CellStyle &s) { s.borders[int(edge)] = weight; });
}

Range &Range::setBorders(BorderWeight weight)
{
    return restyle([&](CellStyle &s) { s.borders.fill(weight); });
}

Range &Range::setEdgeBorder(Edge edge, BorderWeight weight)
{
    if (!m_sheet)
        return *this;
    if (m_wholeSheet)
        return setBorder(edge, weight);
    // Narrows the block to its outer row or column, so inner cells keep their borders: the bottom
    // edge of B2:D5 is set on B5:D5. The result lies inside a block that was already checked, so
    // it needs no new check.
    CellRect line = m_rect;
    switch (edge) {
    case Edge::Left:
        line.lastColumn = line.firstColumn;
        break;
    case Edge::Right:
        line.firstColumn = line.lastColumn;
        break;
    case Edge::Top:
        line.lastRow = line.firstRow;
        break;
    case Edge::Bottom:
        line.firstRow = line.lastRow;
        break;
    }
    Range(m_sheet, line, false).setBorder(edge, weight);
    return *this;
}

Range &Range::merge()
{
    if (!m_sheet)
        return *this;
    if (m_wholeSheet) {
        m_sheet->workbook().setError(QStringLiteral("시트 전체는 병합할 수 없습니다."));
        return *this;
    }
    if (m_rect.firstRow == m_rect.lastRow && m_rect.firstColumn == m_rect.lastColumn)
        return *this;
    // Merging over an existing merge takes it in, as the spreadsheet does.
    CellRect merged = m_rect;
    // Starts over after each merge taken in, because the larger block may now reach one already
    // passed. Merging A1:B1 with A3:A4 and B1:B3 in the list skips A3:A4, grows to A1:B3, then
    // finds A3:A4 and ends as A1:B4. Merges on the sheet therefore never overlap.
    bool grown = true;
    while (grown) {
        grown = false;
        for (qsizetype i = 0; i < m_sheet->m_merges.size(); ++i) {
            const CellRect other = m_sheet->m_merges[i];
            if (!merged.intersects(other))
                continue;
            merged.firstRow = std::min(merged.firstRow, other.firstRow);
            merged.firstColumn = std::min(merged.firstColumn, other.firstColumn);
            merged.lastRow = std::max(merged.lastRow, other.lastRow);
            merged.lastColumn = std::max(merged.lastColumn, other.lastColumn);
            m_sheet->m_merges.removeAt(i);
            grown = true;
            break;
        }
    }
    m_sheet->m_merges.append(merged);
    // Only the top left value of a merged block survives.
    for (auto &[key, cell] : m_sheet->m_cells) {
        // Uses the grown block, so the top left values of merges taken in are emptied too, unless
        // they sit in the new corner. Styles stay, so borders on covered cells are kept.
        if (merged.contains(key.first, key.second) &&
            !(key.first == merged.firstRow && key.second == merged.firstColumn)) {
            cell.value = CellValue{};
            cell.shownText.clear();
        }
    }
    return *this;
}

Range &Range::setColumnWidth(double characters)
{
    if (!accepts(characters >= 0 && characters <= 255,
                 QStringLiteral("열 너비 %1이(가) 0~255 범위를 벗어납니다.").arg(characters)))
        return *this;
    setSize(m_sheet->m_columnWidths, m_sheet->m_defaultColumnWidth, m_rect.firstColumn, m_rect.lastColumn,
            characters);
    return *this;
}

Range &Range::setRowHeight(double points)
{
    if (!accepts(points >= 0 && points <= 409,
                 QStringLiteral("행 높이 %1이(가) 0~409포인트 범위를 벗어납니다.").arg(points)))
        return *this;
    // The default height is optional while setSize writes to a plain double, so a local carries
    // the value. It is copied over only for the whole sheet; otherwise its 0 would become the
    // default height.
    std::optional<double> &fallback = m_sheet->m_defaultRowHeight;
    double wholeSheet = 0;
    setSize(m_sheet->m_rowHeights, wholeSheet, m_rect.firstRow, m_rect.lastRow, std::round(points * 20) / 20);
    if (m_wholeSheet)
        fallback = wholeSheet;
    return *this;
}

// Stores one entry per row or column for a block, but just the default for the whole sheet. Sizes
// set later on single rows or columns override that default again.
void Range::setSize(std::map<int, double> &sizes, double &wholeSheet, int first, int last, double size)
{
    // The whole sheet replaces what single rows or columns had.
    if (m_wholeSheet) {
        wholeSheet = size;
        sizes.clear();
        return;
    }
    for (int i = first; i <= last; ++i)
        sizes[i] = size;
}

// Collects the widest text per column first and stores the widths afterwards. A column without
// countable text gets no entry and keeps its present width; one that has text may also become
// narrower.
Range &Range::autoFitColumns()
{
    if (!m_sheet)
        return *this;
    std::map<int, double> widest;
    const Workbook &book = m_sheet->workbook();
    // Style 0 is the workbook's default font, whose digit is the unit of column widths. It is
    // measured once for all cells.
    const CellStyle &normal = book.style(0);
    const std::optional<double> digit =
        measuredTextPixels(QStringLiteral("0"), normal.fontName, normal.fontSize, false);
    for (const auto &[key, cell] : m_sheet->m_cells) {
        const int row = key.first, column = key.second;
        if (cell.shownText.isEmpty() || (!m_wholeSheet && !m_rect.contains(row, column)))
            continue;
        const bool merged = std::any_of(m_sheet->m_merges.cbegin(), m_sheet->m_merges.cend(),
                                        [&](const CellRect &m) { return m.contains(row, column); });
        if (merged)
            continue;
        // Capped at 255, the same limit setColumnWidth enforces.
        const double width = std::min(255.0, fittedTextWidth(cell.shownText, book.style(cell.style), digit));
        double &best = widest[column];
        best = std::max(best, width);
    }
    for (const auto &[column, width] : widest)
        m_sheet->m_columnWidths[column] = std::round(width * 100) / 100;
    return *this;
}

double Range::columnWidth() const
{
    return m_sheet ? m_sheet->columnWidth(m_wholeSheet ? 1 : m_rect.firstColumn) : 0;
}

// ---------------------------------------------------------------------------------------- Sheet

Sheet::Sheet(Workbook *workbook, QString name) : m_workbook(workbook), m_name(std::move(name)) {}

bool Sheet::setName(const QString &name)
{
    // Takes out the sheet's own name before the duplicate check, so a sheet can be renamed to the
    // same name in another case.
    QStringList others = m_workbook->sheetNames();
    others.removeAt(index());
    const QString problem = sheetNameError(name, others);
    if (!problem.isEmpty()) {
        m_workbook->setError(problem);
        return false;
    }
    m_name = name;
    return true;
}

// Found by searching the workbook, so the position is not stored twice; -1 means the workbook does
// not hold this sheet.
int Sheet::index() const
{
    for (int i = 0; i < m_workbook->sheetCount(); ++i)
        if (m_workbook->sheet(i) == this)
            return i;
    return -1;
}

// Also refuses reversed corners. Numeric ranges must come in order, whereas parseA1 sorts the
// corners of a text reference.
bool Sheet::checkRect(const CellRect &rect)
{
    if (rect.firstRow >= 1 && rect.lastRow <= MaxRows && rect.firstColumn >= 1 &&
        rect.lastColumn <= MaxColumns && rect.firstRow <= rect.lastRow && rect.firstColumn <= rect.lastColumn)
        return true;
    m_workbook->setError(QStringLiteral("셀 (%1, %2)~(%3, %4)이(가) \"%5\" 시트의 범위를 벗어납니다.")
                             .arg(rect.firstRow)
                             .arg(rect.firstColumn)
                             .arg(rect.lastRow)
                             .arg(rect.lastColumn)
                             .arg(m_name));
    return false;
}

Range Sheet::cell(int row, int column)
{
    return range(row, column, row, column);
}

Range Sheet::range(int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    const CellRect rect{firstRow, firstColumn, lastRow, lastColumn};
    if (!checkRect(rect))
        return Range();
    // A block that covers every cell is treated like all(), so styling it changes the sheet
    // default instead of failing on the cell limit.
    const bool whole = firstRow == 1 && firstColumn == 1 && lastRow == MaxRows && lastColumn == MaxColumns;
    return Range(this, rect, whole);
}

Range Sheet::range(const QString &a1)
{
    CellRect rect;
    if (!parseA1(a1, rect)) {
        m_workbook->setError(QStringLiteral("\"%1\"은(는) 시트의 셀 참조가 아닙니다.").arg(a1));
        return Range();
    }
    return range(rect.firstRow, rect.firstColumn, rect.lastRow, rect.lastColumn);
}

Range Sheet::all()
{
    return Range(this, CellRect{1, 1, MaxRows, MaxColumns}, true);
}

void Sheet::select()
{
    m_workbook->setActiveSheet(index());
}

// Returns the cell, creating it with the sheet's default style so that earlier whole-sheet
// formatting reaches it. The reference survives later insertions, as std::map does not move its
// entries.
Cell &Sheet::touch(int row, int column)
{
    auto [it, inserted] = m_cells.try_emplace({row, column});
    if (inserted)
        it->second.style = m_defaultStyle;
    return it->second;
}

bool Sheet::hiddenByMerge(int row, int column) const
{
    // A merged block shows (and keeps) only the value of its top left cell.
    return std::any_of(m_merges.cbegin(), m_merges.cend(), [&](const CellRect &m) {
        return m.contains(row, column) && !(row == m.firstRow && column == m.firstColumn);
    });
}

const Cell *Sheet::findCell(int row, int column) const
{
    auto it = m_cells.find({row, column});
    return it == m_cells.end() ? nullptr : &it->second;
}

// The reference points into the style table and may dangle once another style is interned, so copy
// it if styles are changed in between.
const CellStyle &Sheet::styleAt(int row, int column) const
{
    const Cell *cell = findCell(row, column);
    return m_workbook->style(cell ? cell->style : m_defaultStyle);
}

double Sheet::columnWidth(int column) const
{
    auto it = m_columnWidths.find(column);
    return it == m_columnWidths.end() ? m_defaultColumnWidth : it->second;
}

double Sheet::rowHeight(int row) const
{
    auto it = m_rowHeights.find(row);
    if (it != m_rowHeights.end())
        return it->second;
    if (m_defaultRowHeight)
        return *m_defaultRowHeight;
    // Like the spreadsheet, a row grows to hold its largest font.
    double largest = m_workbook->style(m_defaultStyle).fontSize;
    // Keys sort by row and then column, and columns start at 1, so this begins at the row's first
    // cell and stops at the next row. Empty cells count as well, through their style.
    for (auto cell = m_cells.lower_bound({row, 0}); cell != m_cells.end() && cell->first.first == row; ++cell)
        largest = std::max(largest, m_workbook->style(cell->second.style).fontSize);
    // Rounds to quarter points and never goes below the default: 10 points give 12.75, and 14
    // points give 17.85, rounded to 17.75.
    return std::max(DefaultRowHeight, std::round(largest * 1.275 * 4) / 4);
}

// ------------------------------------------------------------------------------------- Workbook

Workbook::Workbook()
{
    // Makes the default style index 0, the value that new cells and sheets start with. It has to
    // be interned before any other style.
    internStyle(CellStyle{});
}

Workbook::~Workbook() = default;

Sheet *Workbook::addSheet(const QString &name)
{
    const QString problem = sheetNameError(name, sheetNames());
    if (!problem.isEmpty()) {
        setError(problem);
        return nullptr;
    }
    // Sheet's constructor is private, so std::make_unique could not call it. Sheets are held by
    // pointer, so the addresses handed out stay valid as more are added.
    m_sheets.push_back(std::unique_ptr<Sheet>(new Sheet(this, name)));
    return m_sheets.back().get();
}

Sheet *Workbook::sheet(int index) const
{
    return index >= 0 && index < sheetCount() ? m_sheets[size_t(index)].get() : nullptr;
}

// Ignores case as sheetNameError does, so at most one sheet can match.
Sheet *Workbook::sheet(const QString &name) const
{
    for (const auto &sheet : m_sheets)
        if (sheet->name().compare(name, Qt::CaseInsensitive) == 0)
            return sheet.get();
    return nullptr;
}

QStringList Workbook::sheetNames() const
{
    QStringList names;
    for (const auto &sheet : m_sheets)
        names << sheet->name();
    return names;
}

void Workbook::setActiveSheet(int index)
{
    if (index >= 0 && index < sheetCount())
        m_activeSheet = index;
}

// Returns the index of an equal style or appends a new one. Entries are not changed or removed
// afterwards, because cells and sheets hold these indices.
int Workbook::internStyle(const CellStyle &style)
{
    auto found = m_styleIndex.constFind(style);
    if (found != m_styleIndex.constEnd())
        return *found;
    const int index = int(m_styles.size());
    m_styles.push_back(style);
    m_styleIndex.insert(style, index);
    return index;
}

void Workbook::setError(const QString &message)
{
    // Keeps the first message, as later faults often follow from it.
    if (m_error.isEmpty())
        m_error = message;
}

QByteArray Workbook::workbookStream() const
{
    return buildWorkbookStream(*this);
}

bool Workbook::save(const QString &path, QString *error) const
{
    // Each step runs only while `problem` is empty, so the first failure skips the rest and is the
    // one reported.
    QString problem = m_error;
    if (problem.isEmpty() && m_sheets.empty())
        problem = QStringLiteral("통합 문서에 시트가 없습니다.");
    QByteArray file;
    // When packing fails with a message of its own, the last test is false and that message
    // stands; the general one is used only if none was given.
    if (problem.isEmpty() && !packCompoundFile(workbookStream(), file, &problem) && problem.isEmpty())
        problem = QStringLiteral("통합 문서를 파일로 묶지 못했습니다.");
    if (problem.isEmpty() && !files::writeAtomic(path, file, &problem))
        problem = QStringLiteral("%1 파일을 쓸 수 없습니다: %2").arg(path, problem);
    // `error` is left untouched on success, so callers should go by the return value.
    if (!problem.isEmpty() && error)
        *error = problem;
    return problem.isEmpty();
}

} // namespace hv::xls
