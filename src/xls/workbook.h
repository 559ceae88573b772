#pragma once
// A small in-memory spreadsheet: sheets of cells with values and styles, merges, column widths and
// row heights, saved as an Excel 97-2003 workbook (.xls). Rows and columns count from 1, as in the
// spreadsheet itself (A1 is row 1, column 1).
//
// Faults (a refused sheet name, a cell outside the sheet, a bad A1 reference) are remembered: the
// call that met them does nothing, error() tells what happened, and save() refuses to write a file.

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hv::xls {

inline constexpr int MaxRows = 65536;
inline constexpr int MaxColumns = 256;
inline constexpr int MaxSheetNameLength = 31;
inline constexpr int MaxCellTextLength = 32767;
// Column width of a fresh sheet in characters (the spreadsheet's own default).
inline constexpr double DefaultColumnWidth = 8.43;
// Row height of a fresh sheet in points (for the default 10-point font).
inline constexpr double DefaultRowHeight = 12.75;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

enum class HorizontalAlignment : std::uint8_t { General, Left, Center, Right };
enum class VerticalAlignment : std::uint8_t { Top, Center, Bottom };
enum class Edge : std::uint8_t { Left, Right, Top, Bottom };
// Lines are always continuous; only the weight varies.
enum class BorderWeight : std::uint8_t { None, Thin, Medium };

// Built-in number formats of the file format, by their fixed ids.
enum class NumberFormat : std::uint16_t {
    General = 0,
    Thousands = 3,        // #,##0
    ThousandsDecimal = 4, // #,##0.00
    Percent = 9,          // 0%
    PercentDecimal = 10,  // 0.00%
};

struct CellStyle {
    QString fontName = QStringLiteral("Arial");
    double fontSize = 10; // points
    bool bold = false;
    std::optional<Rgb> fontColor; // none: automatic
    HorizontalAlignment horizontal = HorizontalAlignment::General;
    VerticalAlignment vertical = VerticalAlignment::Bottom;
    std::optional<Rgb> fill; // solid pattern; none: no fill
    std::array<BorderWeight, 4> borders{BorderWeight::None, BorderWeight::None, BorderWeight::None,
                                        BorderWeight::None}; // indexed by Edge
    NumberFormat numberFormat = NumberFormat::General;

    BorderWeight border(Edge edge) const { return borders[static_cast<int>(edge)]; }
    friend bool operator==(const CellStyle &, const CellStyle &) = default;
};
size_t qHash(const CellStyle &style, size_t seed = 0);

struct CellValue {
    enum class Kind : std::uint8_t { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text; // the string of a Text cell
};

// What a spreadsheet makes of a typed text: numbers ("12", "-3.5", "1,234", "1e3") become numbers,
// percentages ("13%") the fraction with a percent format, a leading apostrophe forces text, and
// everything else stays text. `format` receives the number format the typing implies, if any.
CellValue valueAsTyped(const QString &typed, std::optional<NumberFormat> *format = nullptr);

// Why the file format refuses a sheet name among `existing` names, or an empty string when it is
// acceptable (1 to 31 characters, none of : \ / ? * [ ], no apostrophe at either end, not the name
// of another sheet compared without regard to case).
QString sheetNameError(const QString &name, const QStringList &existing);

// Parses "B3" or "A2:L29" (letters in either case, optional $); 1-based, false when malformed or
// outside the sheet.
struct CellRect {
    int firstRow = 1;
    int firstColumn = 1;
    int lastRow = 1;
    int lastColumn = 1;
    friend bool operator==(const CellRect &, const CellRect &) = default;
    bool contains(int row, int column) const
    {
        return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
    }
    bool intersects(const CellRect &other) const
    {
        return firstRow <= other.lastRow && other.firstRow <= lastRow && firstColumn <= other.lastColumn &&
               other.firstColumn <= lastColumn;
    }
};
bool parseA1(const QString &reference, CellRect &rect);
// "A", "Z", "AA", ... for a 1-based column number.
QString columnName(int column);

class Workbook;
class Sheet;

// How a sheet prints. Rows and columns count from 1.
struct PageSetup {
    bool landscape = false;
    // Scaled to this many pages across (0: printed at 100 %) and down (0: as many as it takes).
    int fitPagesWide = 0;
    int fitPagesTall = 0;
    // Rows printed at the top and columns at the left of every page; {0, 0} for none.
    std::pair<int, int> repeatRows{0, 0};
    std::pair<int, int> repeatColumns{0, 0};
    // Page margins in inches (the spreadsheet's own defaults).
    double topBottomMargin = 0.75;
    double leftRightMargin = 0.7;

    bool hasPrintTitles() const { return repeatRows.first > 0 || repeatColumns.first > 0; }
    friend bool operator==(const PageSetup &, const PageSetup &) = default;
};

// A block of cells of one sheet, or the whole sheet. Setting a property sets it on every cell of
// the block (borders by edge: see setBorder and setEdgeBorder). An invalid range does nothing.
class Range {
public:
    bool isValid() const { return m_sheet != nullptr; }
    const CellRect &rect() const { return m_rect; }

    // Values: as if typed (see valueAsTyped), literally as a string, or a number.
    Range &setValue(const QString &typed);
    Range &setString(const QString &text);
    Range &setNumber(double number);
    // A number shown in the given format ("46%" for 0.458 in Percent), as a cell formatted so.
    Range &setNumber(double number, NumberFormat format);
    Range &clear();

    Range &setFontName(const QString &name);
    Range &setFontSize(double points);
    Range &setBold(bool bold);
    Range &setFontColor(Rgb color);
    Range &setHorizontalAlignment(HorizontalAlignment alignment);
    Range &setVerticalAlignment(VerticalAlignment alignment);
    Range &setFill(Rgb color);
    // The given edge of every cell of the block.
    Range &setBorder(Edge edge, BorderWeight weight);
    Range &setBorders(BorderWeight weight); // all four edges of every cell
    // The given edge of the block as a whole (the outer line only).
    Range &setEdgeBorder(Edge edge, BorderWeight weight);

    Range &merge();
    Range &setColumnWidth(double characters);
    Range &setRowHeight(double points);
    // Fits every column of the block to the widest text it holds (merged cells do not count).
    Range &autoFitColumns();

    // Width of the block's first column in characters.
    double columnWidth() const;

private:
    friend class Sheet;
    Range() = default;
    Range(Sheet *sheet, CellRect rect, bool wholeSheet)
        : m_sheet(sheet), m_rect(rect), m_wholeSheet(wholeSheet)
    {
    }
    template <typename Change> Range &restyle(Change change);
    template <typename Write> Range &writeValues(Write write);
    // False (and the workbook's error set) when the range is invalid or `acceptable` is false.
    bool accepts(bool acceptable, const QString &problem);
    void setSize(std::map<int, double> &sizes, double &wholeSheet, int first, int last, double size);

    Sheet *m_sheet = nullptr;
    CellRect m_rect;
    bool m_wholeSheet = false;
};

struct Cell {
    CellValue value;
    int style = 0;     // index into the workbook's style table
    QString shownText; // what the cell shows, for fitting widths
};

class Sheet {
public:
    const QString &name() const { return m_name; }
    // Renames the sheet; false (and the workbook's error set) when the name is refused.
    bool setName(const QString &name);
    Workbook &workbook() const { return *m_workbook; }
    int index() const;

    Range cell(int row, int column);
    Range range(int firstRow, int firstColumn, int lastRow, int lastColumn);
    Range range(const QString &a1);
    Range all();
    // Makes this the workbook's selected (active) sheet.
    void select();
    PageSetup &pageSetup() { return m_pageSetup; }
    const PageSetup &pageSetup() const { return m_pageSetup; }

    // Read access for the writer and for callers that check what they built.
    const std::map<std::pair<int, int>, Cell> &cells() const { return m_cells; }
    const Cell *findCell(int row, int column) const;
    const CellStyle &styleAt(int row, int column) const;
    const QList<CellRect> &merges() const { return m_merges; }
    bool hiddenByMerge(int row, int column) const;
    // Explicit widths and heights; other columns and rows take the sheet's defaults.
    const std::map<int, double> &columnWidths() const { return m_columnWidths; }
    const std::map<int, double> &rowHeights() const { return m_rowHeights; }
    double defaultColumnWidth() const { return m_defaultColumnWidth; }
    std::optional<double> defaultRowHeight() const { return m_defaultRowHeight; }
    double columnWidth(int column) const;
    double rowHeight(int row) const; // explicit, sheet default, or estimated from the row's fonts
    int defaultStyle() const { return m_defaultStyle; }

private:
    friend class Range;
    friend class Workbook;
    Sheet(Workbook *workbook, QString name);
    Cell &touch(int row, int column);
    bool checkRect(const CellRect &rect);

    Workbook *m_workbook;
    QString m_name;
    std::map<std::pair<int, int>, Cell> m_cells; // (row, column)
    QList<CellRect> m_merges;
    std::map<int, double> m_columnWidths;
    std::map<int, double> m_rowHeights;
    double m_defaultColumnWidth = DefaultColumnWidth;
    std::optional<double> m_defaultRowHeight;
    int m_defaultStyle = 0;
    PageSetup m_pageSetup;
};

class Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // Adds a sheet at the end; nullptr (and error() set) when the name is refused.
    Sheet *addSheet(const QString &name);
    int sheetCount() const { return int(m_sheets.size()); }
    Sheet *sheet(int index) const;
    Sheet *sheet(const QString &name) const;
    QStringList sheetNames() const;

    int activeSheet() const { return m_activeSheet; }
    void setActiveSheet(int index);

    // The first fault met while building, empty when none.
    const QString &error() const { return m_error; }
    bool hasError() const { return !m_error.isEmpty(); }

    // Writes the workbook as an Excel 97-2003 file through a temporary file and a rename. Refuses
    // (writing nothing) when a fault was met or there is no sheet.
    bool save(const QString &path, QString *error = nullptr) const;
    // The workbook's BIFF8 record stream (the "Workbook" stream of the file).
    QByteArray workbookStream() const;

    // Style table shared by all sheets; style 0 is the default.
    const CellStyle &style(int index) const { return m_styles[size_t(index)]; }
    int styleCount() const { return int(m_styles.size()); }
    int internStyle(const CellStyle &style);

    void setError(const QString &message);

private:
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    std::vector<CellStyle> m_styles;
    QHash<CellStyle, int> m_styleIndex;
    int m_activeSheet = 0;
    QString m_error;
};

} // namespace hv::xls
