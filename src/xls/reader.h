#pragma once
// Reads the cells of an Excel workbook (.xls of Excel 5 to 2003: BIFF5 and BIFF8 in a compound
// file). Rows and columns count from 1, as in the spreadsheet.
//
// The files come from the user, so every length is checked against its record and the stream: a
// damaged record makes open() fail with the sheet and the reason, never a partial sheet. Only the
// cells that exist are kept, so memory follows the cells present, not the size a sheet declares.
//
// Beyond texts, each cell has a kind (number, text, boolean, error or date) and, for numbers,
// dates and booleans, its value: see SheetContent::cell(). Formulas give their cached result.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace hv::xls {

enum class CellKind : std::uint8_t {
    Empty,
    Number,
    Text,
    Boolean, // number 1 or 0, text "TRUE" or "FALSE"
    Error,   // text "#DIV/0!", "#N/A", ...
    Date,    // a number shown with a date or time format; number is the serial day
};

struct ReadCell {
    CellKind kind = CellKind::Empty;
    double number = 0;
    QString text; // what SheetContent::text() gives for the cell
};

struct SheetCells; // the cells a sheet holds, shared by the copies of one read

struct SheetContent {
    QString name;
    // The grid from A1 that holds every cell of the sheet: what the file declares, extended to the
    // cells that lie beyond it (rows 1..rowCount, columns 1..columnCount).
    int rowCount = 0;
    int columnCount = 0;
    // The block from the first to the last row and column that hold a value; empty when none.
    int firstUsedRow = 0;
    int firstUsedColumn = 0;
    int lastUsedRow = 0;
    int lastUsedColumn = 0;

    bool isEmpty() const { return lastUsedRow == 0; }
    int usedRowCount() const { return isEmpty() ? 0 : lastUsedRow - firstUsedRow + 1; }
    int usedColumnCount() const { return isEmpty() ? 0 : lastUsedColumn - firstUsedColumn + 1; }
    // Text of a cell; numbers as the shortest text that gives them back ("12", not "12.0"), dates
    // as "yyyy-mm-dd" (with " hh:mm:ss" when they carry a time, "hh:mm:ss" alone for a time
    // format), booleans "TRUE"/"FALSE", errors as shown ("#DIV/0!"); empty outside the grid.
    QString text(int row, int column) const;
    // Kind, value and text of a cell; Empty for blank cells and outside the grid.
    ReadCell cell(int row, int column) const;
    CellKind kind(int row, int column) const { return cell(row, column).kind; }
    // Number of cells that hold a value.
    int cellCount() const;

    // Row-by-row texts, rows[row - 1][column - 1], each row columnCount long. Rows are built on
    // demand from the stored cells, so prefer text() for single cells.
    class Rows {
    public:
        qsizetype size() const { return m_rowCount; }
        QStringList operator[](qsizetype index) const; // 0-based row
        QStringList at(qsizetype index) const { return (*this)[index]; }
        class const_iterator {
        public:
            using value_type = QStringList;
            using difference_type = qsizetype;
            QStringList operator*() const { return (*m_rows)[m_index]; }
            const_iterator &operator++()
            {
                ++m_index;
                return *this;
            }
            bool operator==(const const_iterator &) const = default;

        private:
            friend class Rows;
            const_iterator(const Rows *rows, qsizetype index) : m_rows(rows), m_index(index) {}
            const Rows *m_rows;
            qsizetype m_index;
        };
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, m_rowCount}; }

    private:
        friend class WorkbookParser;
        friend struct SheetContent;
        std::shared_ptr<const SheetCells> m_cells;
        qsizetype m_rowCount = 0;
        qsizetype m_columnCount = 0;
    };
    Rows rows;
};

class WorkbookReader {
public:
    WorkbookReader() = default;
    ~WorkbookReader();
    WorkbookReader(const WorkbookReader &) = delete;
    WorkbookReader &operator=(const WorkbookReader &) = delete;

    // Opens and reads a workbook whole; false with a message for the user when it cannot be read
    // (a damaged sheet names the sheet and what is wrong).
    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_open; }

    // The worksheets, in the order of their tabs (chart and macro sheets are left out).
    QStringList sheetNames() const { return m_sheetNames; }
    int sheetCount() const { return int(m_sheetNames.size()); }
    // The sheet that was shown when the workbook was saved (0 when the file does not say).
    int activeSheet() const { return m_activeSheet; }
    // 5 (Excel 5 and 95) or 8 (Excel 97 to 2003).
    int biffVersion() const { return m_biffVersion; }

    // All cells of one sheet (0-based index); nullopt with a message when there is no such sheet.
    std::optional<SheetContent> readSheet(int index, QString *error = nullptr) const;

private:
    bool m_open = false;
    QStringList m_sheetNames;
    int m_activeSheet = 0;
    int m_biffVersion = 0;
    QList<SheetContent> m_sheets;
};

} // namespace hv::xls
