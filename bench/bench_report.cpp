// The day report of a large network: 20 groups of 10 stores each, 50 addresses per store.
#include "monitor/model.h"
#include "monitor/report.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace hv::monitor;

namespace {

// The sizes give 20 x 10 x 50 = 10,000 address records and 1 + 20 + 200 = 221 entities.
constexpr int Groups = 20;
constexpr int StoresPerGroup = 10;
constexpr int AddressesPerStore = 50;

TNetworkModel BuildLargeModel()
{
    TNetworkModel model;
    model.setDay(QDate(2026, 3, 5));
    // Index 0 is the whole network, 1 to 20 the groups and 21 to 220 the stores, so FirstStore is
    // 21. The full size is set here because the loops hold references into Entities, which a later
    // resize could leave dangling.
    model.Entities.resize(1 + Groups + Groups * StoresPerGroup);
    model.Entities[0].name = QStringLiteral("전체");
    model.FirstStore = Groups + 1;
    int address = 0;
    for (int g = 0; g < Groups; ++g) {
        TEntityRec &group = model.Entities[size_t(1 + g)];
        group.name = QStringLiteral("그룹%1").arg(g + 1);
        group.firstAddress = address;
        for (int j = 0; j < StoresPerGroup; ++j) {
            // Stores lie group after group: g = 2 and j = 3 give 21 + 20 + 3 = 44.
            const int t = model.FirstStore + g * StoresPerGroup + j;
            TEntityRec &store = model.Entities[size_t(t)];
            store.name = QStringLiteral("상점%1-%2").arg(g + 1).arg(j + 1);
            store.firstAddress = address;
            // Ranges include both ends: the first store has 0 to 49, the next 50 to 99.
            store.lastAddress = address + AddressesPerStore - 1;
            store.addressCount = store.smokingCount = AddressesPerStore;
            model.StoreGroups.push_back(1 + g);
            for (int a = 1; a <= AddressesPerStore; ++a, ++address) {
                TAddressRec rec;
                rec.address = QStringLiteral("10.%1.%2.%3").arg(g).arg(j).arg(a);
                // One sum in three counts as answered: in store j = 0, address a = 1 answers in
                // slot 2 but not in slots 0 and 1.
                for (int s = 0; s < SlotCount; ++s)
                    rec.status[size_t(s)] = (a + s + j) % 3 == 0 ? StatusAnswered : StatusNotAnswered;
                model.Addresses.push_back(rec);
            }
        }
        group.lastAddress = address - 1;
        group.addressCount = group.smokingCount = address - group.firstAddress;
    }
    model.Entities[0].lastAddress = address - 1;
    model.Entities[0].addressCount = model.Entities[0].smokingCount = address;
    model.indexAddresses();
    for (int a = 0; a < address; ++a)
        for (int s = 0; s < SlotCount; ++s)
            model.TallySlot(a, s);
    model.RecomputeAverages();
    return model;
}

void BM_WriteDayReport(benchmark::State &state)
{
    // Built once outside the loop, so the timing covers the writing alone.
    const TNetworkModel model = BuildLargeModel();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2026.03.05.xls"));
    for (auto _ : state) {
        QString error;
        if (!WriteDayReport(model, QStringLiteral("   2026년 3월 5일  "), path, &error))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_WriteDayReport)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
