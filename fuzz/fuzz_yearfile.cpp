// The year file reader: "xls/yyyy.tmp" as BuildModel loads it into the year table of a small
// network. Every rate read is a fraction, and the year file the program writes reads back the
// same table.

#include "fuzzsupport.h"
#include "monitorfixture.h"

#include "monitor/dayfiles.h"

#include <cmath>

using namespace hv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    fuzz::WriteNetwork(folder);
    const QDate day = fuzz::ShownDay();
    fuzz::WriteFile(folder, QStringLiteral("xls/%1.tmp").arg(day.year()), fuzz::Bytes(data, size));
    monitor::TNetworkModel model;
    model.setDay(day);
    monitor::BuildModel(model, folder);
    const monitor::TYearTable &table = model.YearTable;
    for (int m = 0; m < monitor::TYearTable::Months; ++m)
        for (int d = 0; d < monitor::TYearTable::DayIndexes; ++d)
            for (int c = 0; c < table.columns(); ++c)
                fuzz::Check(std::isfinite(table.at(m, d, c)) && table.at(m, d, c) >= 0 && table.at(m, d, c) <= 1,
                            "a rate that is no fraction");

    fuzz::Check(monitor::SaveDayFile(model, folder), "the files could not be written");
    monitor::TNetworkModel again;
    again.setDay(day);
    monitor::BuildModel(again, folder);
    fuzz::Check(again.YearTable.columns() == table.columns(), "column count changed");
    for (int m = 0; m < monitor::TYearTable::Months; ++m)
        for (int d = 0; d < monitor::TYearTable::DayIndexes; ++d)
            for (int c = 0; c < table.columns(); ++c)
                // Rates are stored with 15 significant digits.
                fuzz::Check(std::abs(again.YearTable.at(m, d, c) - table.at(m, d, c)) <= 1e-14,
                            "a rate read back different");
    return 0;
}
