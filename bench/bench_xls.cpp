// Workbook speed: the day report of a large network written whole, big sheets and long strings
// read back. Reads report the heap they hold per cell present (`heap_per_cell`, bytes).

#include "samplebooks.h"
#include "xls/biff8writer.h"
#include "xls/reader.h"
#include "xls/workbook.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace hv;

namespace {

// 20 groups of 10 stores: the total sheet and one sheet per group, each 29 rows by 21 columns.
void WriteDayReport(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("2013.05.01.xls"));
    for (auto _ : state) {
        xls::Workbook book;
        for (int sheet = 0; sheet <= 20; ++sheet) {
            const QString name = sheet == 0 ? QStringLiteral("전체") : QStringLiteral("그룹%1").arg(sheet);
            test::fillDayReportSheet(*book.addSheet(name), 10, sheet);
        }
        book.sheet(0)->all().autoFitColumns();
        book.sheet(0)->select();
        QString error;
        if (!book.save(path, &error))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(WriteDayReport)->Unit(benchmark::kMillisecond);

// Opens a workbook and reads its first sheet, keeping both while the heap in use is measured.
void ReadWhole(benchmark::State &state, const QString &path)
{
    double heldBytes = 0;
    int cells = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        xls::WorkbookReader reader;
        QString error;
        if (!reader.open(path, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        auto sheet = reader.readSheet(0, &error);
        benchmark::DoNotOptimize(sheet);
        heldBytes = double(mallinfo2().uordblks) - double(before);
        cells = sheet ? sheet->cellCount() : 0;
    }
    state.counters["cells"] = cells;
    state.counters["heap_per_cell"] = cells > 0 ? heldBytes / cells : heldBytes;
}

bool SaveBook(const xls::Workbook &book, const QString &path, benchmark::State &state)
{
    QString error;
    if (!book.save(path, &error))
        state.SkipWithError(qPrintable(error));
    return error.isEmpty();
}

bool SaveStream(const QString &path, const QByteArray &stream, benchmark::State &state)
{
    QByteArray file;
    QString error;
    QFile out(path);
    if (!xls::packCompoundFile(stream, file, &error) || !out.open(QIODevice::WriteOnly) ||
        out.write(file) != file.size()) {
        state.SkipWithError("cannot write the workbook");
        return false;
    }
    return true;
}

// 10,000 rows of 10 text columns read back whole.
void ReadLargeSheet(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("contacts.xls"));
    {
        xls::Workbook book;
        test::fillTextRows(*book.addSheet(QStringLiteral("주소록")), 10000, 10);
        if (!SaveBook(book, path, state))
            return;
    }
    ReadWhole(state, path);
}
BENCHMARK(ReadLargeSheet)->Unit(benchmark::kMillisecond);

// Building and saving the 10,000-row sheet (the contact export at its largest).
void WriteLargeSheet(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("contacts.xls"));
    for (auto _ : state) {
        xls::Workbook book;
        test::fillTextRows(*book.addSheet(QStringLiteral("주소록")), 10000, 10);
        QString error;
        if (!book.save(path, &error))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(WriteLargeSheet)->Unit(benchmark::kMillisecond);

// 65,536 rows of 10 columns: numbers, and texts that share the string table.
void ReadFullHeightSheet(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tall.xls"));
    {
        xls::Workbook book;
        xls::Sheet *sheet = book.addSheet(QStringLiteral("행"));
        for (int row = 1; row <= xls::MaxRows; ++row)
            for (int column = 1; column <= 10; ++column) {
                if (column % 2)
                    sheet->cell(row, column).setNumber(row * 10 + column);
                else
                    sheet->cell(row, column).setString(QStringLiteral("주소 %1").arg(row % 5000));
            }
        if (!SaveBook(book, path, state))
            return;
    }
    ReadWhole(state, path);
}
BENCHMARK(ReadFullHeightSheet)->Unit(benchmark::kMillisecond);

// One cell of 40,000 Hangul characters over five CONTINUE records.
void ReadLongString(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("long.xls"));
    if (SaveStream(path, test::longStringStream(40000), state))
        ReadWhole(state, path);
}
BENCHMARK(ReadLongString)->Unit(benchmark::kMillisecond);

// A sheet that declares the full grid but holds one value at IV65536.
void ReadFarCell(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("far.xls"));
    {
        xls::Workbook book;
        book.addSheet(QStringLiteral("S"))->cell(xls::MaxRows, xls::MaxColumns).setNumber(1);
        if (!SaveBook(book, path, state))
            return;
    }
    ReadWhole(state, path);
}
BENCHMARK(ReadFarCell)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
