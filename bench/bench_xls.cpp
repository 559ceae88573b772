// Workbook speed: the day report of a large network written whole, and a big contact sheet read.

#include "samplebooks.h"
#include "xls/reader.h"
#include "xls/workbook.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

// 10,000 rows of 10 text columns read back whole.
void ReadLargeSheet(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("contacts.xls"));
    {
        xls::Workbook book;
        test::fillTextRows(*book.addSheet(QStringLiteral("주소록")), 10000, 10);
        QString error;
        if (!book.save(path, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    for (auto _ : state) {
        xls::WorkbookReader reader;
        QString error;
        if (!reader.open(path, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        auto sheet = reader.readSheet(0, &error);
        benchmark::DoNotOptimize(sheet);
    }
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

} // namespace

BENCHMARK_MAIN();
