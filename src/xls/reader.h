#pragma once
// Reads the cell texts of an Excel workbook (.xls of Excel 5 to 2003) with FreeXL. Rows and columns
// count from 1, as in the spreadsheet.
//
// FreeXL can crash on damaged files, and the files come from the user, so the whole workbook is
// read at open() in a child process: a crash there becomes an error message here.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv::xls {

struct SheetContent {
    QString name;
    // The grid the file declares, counted from A1 (rows 1..rowCount, columns 1..columnCount).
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
    // as "yyyy-mm-dd" (with " hh:mm:ss" when they carry a time); empty outside the grid.
    QString text(int row, int column) const;

    QList<QStringList> rows; // rows[row - 1][column - 1], each row columnCount long
};

class WorkbookReader {
public:
    WorkbookReader() = default;
    ~WorkbookReader();
    WorkbookReader(const WorkbookReader &) = delete;
    WorkbookReader &operator=(const WorkbookReader &) = delete;

    // Opens a workbook; false with a message for the user when it cannot be read.
    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_open; }

    QStringList sheetNames() const { return m_sheetNames; }
    int sheetCount() const { return int(m_sheetNames.size()); }
    // The sheet that was shown when the workbook was saved (0 when the file does not say).
    int activeSheet() const { return m_activeSheet; }
    // 5 (Excel 5 and 95) or 8 (Excel 97 to 2003).
    int biffVersion() const { return m_biffVersion; }

    // All cell texts of one sheet (0-based index); nullopt with a message when it cannot be read.
    std::optional<SheetContent> readSheet(int index, QString *error = nullptr) const;

    struct Contents {
        QString error; // empty when the workbook was read
        int biffVersion = 0;
        int activeSheet = 0;
        QStringList sheetNames;
        QList<SheetContent> sheets;
        QStringList sheetErrors; // per sheet, empty when it was read
    };

private:
    bool m_open = false;
    QStringList m_sheetNames;
    int m_activeSheet = 0;
    int m_biffVersion = 0;
    QList<SheetContent> m_sheets;
    QStringList m_sheetErrors;
};

} // namespace hv::xls
