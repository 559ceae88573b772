// The monitor's core on a network of 5,000 addresses in 20 groups and 200 stores: building the
// model, writing the day and year files, rebuilding the year table from 365 day files, and one
// full check against an ICMP layer that answers at once (dispatch accuracy, completion latency
// and how long the event loop stalls meanwhile).

#include "monitor/checkcycle.h"
#include "monitor/dayfiles.h"
#include "monitor/model.h"

#include "../tests/monitor/networkfixture.h"
#include "fakeicmp.h"
#include "testsupport.h"

#include "app/clock.h"
#include "app/fileio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

using namespace hv::monitor;

namespace {

constexpr int Groups = 20;
constexpr int StoresPerGroup = 10;
constexpr int AddressesPerStore = 25;
const QDate Today(2025, 12, 31);

QList<hv::test::GroupSpec> network(int addresses)
{
    QList<hv::test::GroupSpec> groups;
    int remaining = addresses, store = 0;
    for (int g = 0; g < Groups; ++g) {
        hv::test::GroupSpec group{QStringLiteral("그룹%1").arg(g), {}};
        for (int s = 0; s < StoresPerGroup; ++s, ++store) {
            const int n = std::min(AddressesPerStore, remaining);
            remaining -= n;
            const QString prefix = QStringLiteral("127.%1.%2.").arg(store / 100).arg(store % 100);
            group.stores.append(
                {QStringLiteral("상점%1").arg(store), prefix + "1", prefix + QString::number(n)});
        }
        groups.append(group);
    }
    return groups;
}

QByteArray dayContent(const TNetworkModel &model, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray out;
    for (const TAddressRec &a : model.Addresses) {
        out += a.address.toLatin1() + '=';
        for (int s = 0; s < SlotCount; ++s) {
            if (s)
                out += '|';
            out += (random() % 3) ? '1' : '2';
        }
        out += "\r\n";
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    TNetworkModel model;
    explicit Fixture(int addresses = Groups * StoresPerGroup * AddressesPerStore)
    {
        hv::files::ensureFolder(MonitorFolder(dir.path()));
        hv::test::writeNetwork(dir.path(), network(addresses));
        // A year file keeps BuildModel from rebuilding; the rebuild is measured apart.
        model.setDay(Today);
        BuildModel(model, dir.path());
        SaveDayFile(model, dir.path());
        hv::test::writeFile(DayFilePath(dir.path(), Today), dayContent(model, 1));
    }
};

void BM_BuildModel(benchmark::State &state)
{
    Fixture f;
    for (auto _ : state) {
        TNetworkModel model;
        model.setDay(Today);
        const TBuildResult r = BuildModel(model, f.dir.path());
        benchmark::DoNotOptimize(r.ok);
        if (model.addressCount() != 5000)
            state.SkipWithError("wrong model");
    }
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond);

void BM_SaveDayFile(benchmark::State &state)
{
    Fixture f;
    BuildModel(f.model, f.dir.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveDayFile(f.model, f.dir.path()));
}
BENCHMARK(BM_SaveDayFile)->Unit(benchmark::kMillisecond);

void BM_LoadYearTableRebuild(benchmark::State &state)
{
    Fixture f;
    for (QDate d(Today.year(), 1, 1); d < Today; d = d.addDays(1))
        hv::test::writeFile(DayFilePath(f.dir.path(), d), dayContent(f.model, d.dayOfYear()));
    hv::files::setReadOnly(YearFilePath(f.dir.path(), Today.year()), false);
    QFile::remove(YearFilePath(f.dir.path(), Today.year()));
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadYearTable(f.model, f.dir.path()));
}
BENCHMARK(BM_LoadYearTableRebuild)->Unit(benchmark::kMillisecond);

// The program's own bound: 100,000 stores (one address each), in 100 groups or in one group
// whose section then holds 100,000 store names. Reading the network looks each key up by name.
QList<hv::test::GroupSpec> manyStores(int groups, int stores)
{
    QList<hv::test::GroupSpec> out;
    for (int g = 0; g < groups; ++g) {
        hv::test::GroupSpec group{QStringLiteral("그룹%1").arg(g), {}};
        for (int s = g * (stores / groups); s < (g + 1) * (stores / groups); ++s) {
            const QString address = QStringLiteral("10.%1.%2.1").arg(s / 256).arg(s % 256);
            group.stores.append({QStringLiteral("상점%1").arg(s), address, address});
        }
        out.append(group);
    }
    return out;
}

void BM_ReadNetworkManyStores(benchmark::State &state)
{
    QTemporaryDir dir;
    hv::test::writeNetwork(dir.path(), manyStores(int(state.range(0)), hv::MaxSettingsStores));
    for (auto _ : state) {
        const hv::TNetworkSettings net = hv::TSettingsFile(dir.path()).readNetwork();
        if (net.groups.size() != state.range(0) || net.damaged)
            state.SkipWithError("wrong network");
    }
}
BENCHMARK(BM_ReadNetworkManyStores)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// The network dialog's OK: the whole file written again from what was read.
void BM_RewriteNetworkManyStores(benchmark::State &state)
{
    QTemporaryDir dir;
    hv::test::writeNetwork(dir.path(), manyStores(int(state.range(0)), hv::MaxSettingsStores));
    const hv::TSettingsFile file(dir.path());
    const hv::TNetworkSettings net = file.readNetwork();
    hv::TSettings shared;
    file.readShared(shared);
    for (auto _ : state) {
        QString error;
        if (!file.rewrite(shared, net, &error))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_RewriteNetworkManyStores)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildModelManyStores(benchmark::State &state)
{
    QTemporaryDir dir;
    hv::files::ensureFolder(MonitorFolder(dir.path()));
    hv::test::writeNetwork(dir.path(), manyStores(int(state.range(0)), hv::MaxSettingsStores));
    for (auto _ : state) {
        TNetworkModel model;
        model.setDay(Today);
        const TBuildResult r = BuildModel(model, dir.path());
        if (!r.ok || model.addressCount() != hv::MaxSettingsStores)
            state.SkipWithError("wrong model");
    }
}
BENCHMARK(BM_BuildModelManyStores)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

class QuietHost final : public TCheckCycleHost {};

// A 5 ms timer in the event loop that notes the time between its ticks.
class LoopBeat {
public:
    explicit LoopBeat(std::vector<double> &gapsMs)
    {
        beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat, &QTimer::timeout, [this, &gapsMs] {
            gapsMs.push_back(sinceBeat.nsecsElapsed() / 1e6);
            sinceBeat.restart();
        });
        beat.start(5);
        sinceBeat.start();
    }

private:
    QTimer beat;
    QElapsedTimer sinceBeat;
};

void reportGaps(benchmark::State &state, const std::vector<double> &gapsMs)
{
    state.counters["loop_gap_max_ms"] = percentile(gapsMs, 1.0);
    state.counters["loop_gap_p99_ms"] = percentile(gapsMs, 0.99);
}

// One complete check of N addresses on a layer without a network. Counters: completion after the
// last answer, and the gaps of a 5 ms timer that shares the event loop (max, p99). The lateness
// of the requests is the real engine's, in bench_probes.
void BM_FullCheck(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    QFile::remove(DayFilePath(f.dir.path(), Today));
    hv::test::FakeIcmp icmp;
    QStringList answering;
    for (int a = 0; a < f.model.addressCount(); a += 2)
        answering << f.model.Addresses[a].address;
    icmp.setAnswering(answering);
    QuietHost host;
    std::vector<double> gapsMs, endMs;
    for (auto _ : state) {
        TCheckCycle cycle(f.dir.path(), hv::SystemClock::instance(), icmp, host);
        if (!cycle.Begin()) {
            state.SkipWithError("settings");
            return;
        }
        QEventLoop loop;
        std::chrono::steady_clock::time_point done;
        QObject::connect(&cycle, &TCheckCycle::checkCompleted, [&] {
            done = std::chrono::steady_clock::now();
            loop.quit();
        });
        {
            LoopBeat beat(gapsMs);
            cycle.BtnCheckClick();
            loop.exec();
        }
        endMs.push_back(std::chrono::duration<double, std::milli>(done - icmp.lastOutcome()).count());
        cycle.shutdown();
    }
    state.counters["end_after_last_answer_ms"] = percentile(endMs, 1.0);
    reportGaps(state, gapsMs);
}
BENCHMARK(BM_FullCheck)->Arg(500)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond);

// The same 5 ms timer in an event loop with nothing else to do: the machine's own noise, to
// read the check's figures against.
void BM_IdleLoop(benchmark::State &state)
{
    std::vector<double> gapsMs;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(state.range(0)), &loop, &QEventLoop::quit);
        LoopBeat beat(gapsMs);
        loop.exec();
    }
    reportGaps(state, gapsMs);
}
BENCHMARK(BM_IdleLoop)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
