// The workbook reader (BIFF5 and BIFF8 in an OLE2 compound file), as the contact import opens a
// file: every sheet read whole. A workbook that opens is written again with the workbook writer
// and must read back with the same cells.

#include "fuzzsupport.h"

#include "xls/reader.h"
#include "xls/workbook.h"

using namespace hv;

namespace {

// Small blocks only: the checks walk every cell of the used block, held or not.
constexpr qint64 CheckedBlockLimit = 4096;

qint64 usedArea(const xls::SheetContent &s)
{
    return qint64(s.usedRowCount()) * s.usedColumnCount();
}

void readBack(const xls::WorkbookReader &reader, const std::vector<xls::SheetContent> &sheets,
              const QString &folder)
{
    xls::Workbook book;
    for (int i = 0; i < int(sheets.size()); ++i) {
        xls::Sheet *sheet = book.addSheet(QStringLiteral("S%1").arg(i));
        for (int r = sheets[i].firstUsedRow; r >= 1 && r <= sheets[i].lastUsedRow; ++r)
            for (int c = sheets[i].firstUsedColumn; c <= sheets[i].lastUsedColumn; ++c) {
                const xls::ReadCell cell = sheets[i].cell(r, c);
                if (cell.kind == xls::CellKind::Number)
                    sheet->cell(r, c).setNumber(cell.number);
                else if (cell.kind != xls::CellKind::Empty)
                    sheet->cell(r, c).setString(cell.text);
            }
    }
    const QString path = folder + QStringLiteral("/again.xls");
    if (book.hasError() || !book.save(path))
        return; // texts the writer refuses (longer than a cell holds) are not the reader's fault
    xls::WorkbookReader again;
    fuzz::Check(again.open(path), "a written workbook does not open");
    fuzz::Check(again.sheetCount() == reader.sheetCount(), "sheet count changed");
    for (int i = 0; i < int(sheets.size()); ++i) {
        const auto back = again.readSheet(i);
        fuzz::Check(back.has_value(), "a written sheet does not read");
        fuzz::Check(back->cellCount() == sheets[i].cellCount(), "cell count changed");
        for (int r = sheets[i].firstUsedRow; r >= 1 && r <= sheets[i].lastUsedRow; ++r)
            for (int c = sheets[i].firstUsedColumn; c <= sheets[i].lastUsedColumn; ++c)
                if (sheets[i].kind(r, c) != xls::CellKind::Date)
                    fuzz::Check(back->text(r, c) == sheets[i].text(r, c), "a cell reads back different");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    fuzz::WriteFile(folder, QStringLiteral("book.xls"), fuzz::Bytes(data, size));
    xls::WorkbookReader reader;
    QString error;
    if (!reader.open(folder + QStringLiteral("/book.xls"), &error)) {
        fuzz::Check(!error.isEmpty(), "a refused workbook without a reason");
        return 0;
    }
    fuzz::Check(reader.activeSheet() >= 0 && reader.activeSheet() < std::max(1, reader.sheetCount()),
                "active sheet out of range");
    std::vector<xls::SheetContent> sheets;
    qint64 area = 0;
    for (int i = 0; i < reader.sheetCount(); ++i) {
        auto sheet = reader.readSheet(i, &error);
        fuzz::Check(sheet.has_value(), "a sheet of an open workbook does not read");
        const xls::SheetContent &s = *sheet;
        fuzz::Check(s.lastUsedRow <= s.rowCount && s.lastUsedColumn <= s.columnCount, "used block past the grid");
        fuzz::Check(s.isEmpty() || (s.firstUsedRow >= 1 && s.firstUsedRow <= s.lastUsedRow &&
                                    s.firstUsedColumn >= 1 && s.firstUsedColumn <= s.lastUsedColumn),
                    "used block out of order");
        area += usedArea(s);
        // What the import does: every row of the used block, as texts.
        if (!s.isEmpty() && qint64(s.usedRowCount()) * s.columnCount <= CheckedBlockLimit)
            for (int r = s.firstUsedRow; r <= s.lastUsedRow; ++r)
                fuzz::Check(s.rows[r - 1].size() == s.columnCount, "a row of the wrong width");
        sheets.push_back(s);
    }
    if (area <= CheckedBlockLimit && reader.sheetCount() > 0)
        readBack(reader, sheets, folder);
    return 0;
}
