// Probes on real ICMP: CPU time per 1,000 answered probes, and what each live probe costs in
// memory, descriptors and threads with 6,000 of them waiting at once. As root the bench runs in a
// network namespace of its own, where loopback can be made silent; otherwise on the machine's
// loopback in whatever mode it permits, with a layer whose requests simply wait standing in for
// the silent host.

#include "monitor/icmp.h"
#include "monitor/pingthread.h"
#include "netns.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace hv::monitor;

namespace {

bool GOwnNamespace = false;

struct ProcessFigures {
    double rssKiB = 0, virtualKiB = 0, threads = 0, descriptors = 0;
};

ProcessFigures processFigures()
{
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "VmRSS:")
                figures.rssKiB = parts[1].toDouble();
            else if (parts[0] == "VmSize:")
                figures.virtualKiB = parts[1].toDouble();
            else if (parts[0] == "Threads:")
                figures.threads = parts[1].toDouble();
        }
    }
    figures.descriptors = QDir(QStringLiteral("/proc/self/fd")).count();
    return figures;
}

// Without a silent host: every request waits until its probe is released.
class WaitingIcmp final : public IcmpLayer {
    class Handle final : public IcmpHandle {
    public:
        explicit Handle(std::atomic<long long> &requests) : FRequests(requests) {}
        bool sendEcho(quint32, int timeoutMs) override
        {
            ++FRequests;
            std::unique_lock lock(FLock);
            FWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FAborted; });
            return false;
        }
        void abort() override
        {
            std::lock_guard lock(FLock);
            FAborted = true;
            FWake.notify_one();
        }

    private:
        std::atomic<long long> &FRequests;
        std::mutex FLock;
        std::condition_variable FWake;
        bool FAborted = false;
    };

public:
    std::unique_ptr<IcmpHandle> createHandle() override { return std::make_unique<Handle>(FRequests); }
    bool permitted() override { return true; }
    long long requests() const { return FRequests; }

private:
    std::atomic<long long> FRequests{0};
};

// The probe's own machinery without ICMP: every request is answered at once.
class InstantIcmp final : public IcmpLayer {
    class Handle final : public IcmpHandle {
    public:
        bool sendEcho(quint32, int) override { return true; }
    };

public:
    std::unique_ptr<IcmpHandle> createHandle() override { return std::make_unique<Handle>(); }
    bool permitted() override { return true; }
};

// Starts `count` probes, `together` at a time, and runs the event loop until each group has
// reported and finished before starting the next; together = 1 is the check cycle's way
// (without its 10 ms pause). Returns the number that answered.
int runProbes(IcmpLayer &icmp, int count, int together, int timeoutMs = 5000)
{
    QObject owner;
    int answered = 0;
    for (int first = 0; first < count; first += together) {
        const int group = std::min(together, count - first);
        int results = 0, finished = 0;
        std::vector<std::unique_ptr<TPingThread>> probes;
        probes.reserve(group);
        for (int i = 0; i < group; ++i) {
            probes.push_back(std::make_unique<TPingThread>(
                QStringLiteral("127.0.0.1"),
                [&](TPingThread *, int, bool yes) {
                    ++results;
                    answered += yes;
                },
                &owner, first + i, icmp, timeoutMs));
            QObject::connect(probes.back().get(), &QThread::finished, &owner, [&] { ++finished; });
        }
        while (results < group || finished < group)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return answered;
}

IcmpMode modeOf(const benchmark::State &state)
{
    return IcmpMode(state.range(0));
}

bool usable(benchmark::State &state, IcmpLayer &icmp)
{
    if (icmp.permitted() && icmp.createHandle())
        return true;
    state.SkipWithError("this ICMP mode is not permitted here");
    return false;
}

void BM_ProbesAnswered(benchmark::State &state)
{
    auto icmp = createLinuxIcmp(modeOf(state));
    if (!usable(state, *icmp))
        return;
    if (GOwnNamespace)
        hv::test::writeIPv4Sysctl("icmp_echo_ignore_all", "0");
    const int count = int(state.range(1));
    const int together = state.range(2) ? 1 : count;
    int answered = 0;
    for (auto _ : state)
        answered = runProbes(*icmp, count, together);
    state.counters["answered"] = answered;
}
BENCHMARK(BM_ProbesAnswered)
    ->ArgNames({"mode", "probes", "in_turn"})
    ->ArgsProduct({{int(IcmpMode::Datagram), int(IcmpMode::Raw)}, {1000}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ProbesWithoutIcmp(benchmark::State &state)
{
    InstantIcmp icmp;
    const int count = int(state.range(0));
    const int together = state.range(1) ? 1 : count;
    for (auto _ : state)
        runProbes(icmp, count, together);
}
BENCHMARK(BM_ProbesWithoutIcmp)
    ->ArgNames({"probes", "in_turn"})
    ->ArgsProduct({{1000}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// All probes alive at once: each has sent its first request to a host that stays silent. Run it
// on its own (--benchmark_filter=Live.*mode:1) for the memory figures: stacks that glibc keeps
// from earlier benchmarks would otherwise be reused and not counted.
void BM_LiveProbes(benchmark::State &state)
{
    const int count = int(state.range(1));
    std::unique_ptr<IcmpLayer> real;
    WaitingIcmp waitingLayer;
    IcmpLayer *icmp = &waitingLayer;
    if (GOwnNamespace) {
        real = createLinuxIcmp(modeOf(state));
        if (!usable(state, *real))
            return;
        icmp = real.get();
        hv::test::writeIPv4Sysctl("icmp_echo_ignore_all", "1");
    } else if (modeOf(state) != IcmpMode::Datagram) {
        state.SkipWithError("without a namespace of its own the bench measures one waiting layer");
        return;
    }
    const auto requests = [&] {
        return GOwnNamespace ? hv::test::echoRequestsSent() : waitingLayer.requests();
    };
    runProbes(*icmp, 20, 20, 1); // warm-up: raw receiver, malloc arenas, Qt's first-use allocations
    // A finished probe's thread ends a moment after its finished signal.
    for (double threads = 0; threads != processFigures().threads; QThread::msleep(50))
        threads = processFigures().threads;

    ProcessFigures before, alive;
    int answered = 0;
    for (auto _ : state) {
        before = processFigures();
        const long long sent = requests();
        QObject owner;
        int results = 0;
        std::vector<std::unique_ptr<TPingThread>> probes;
        probes.reserve(count);
        for (int i = 0; i < count; ++i)
            probes.push_back(std::make_unique<TPingThread>(
                QStringLiteral("127.0.0.1"),
                [&](TPingThread *, int, bool yes) {
                    ++results;
                    answered += yes;
                },
                &owner, i, *icmp));
        while (requests() - sent < count) // every probe waits in its first request
            QThread::msleep(20);
        alive = processFigures();
        probes.clear(); // releasing them ends their requests
        QCoreApplication::processEvents();
        if (results != 0)
            state.SkipWithError("a probe reported although its host is silent");
    }
    const double n = count;
    state.counters["rss_KiB_per_probe"] = (alive.rssKiB - before.rssKiB) / n;
    state.counters["virtual_KiB_per_probe"] = (alive.virtualKiB - before.virtualKiB) / n;
    state.counters["fds_per_probe"] = (alive.descriptors - before.descriptors) / n;
    state.counters["threads_alive"] = alive.threads - before.threads;
    state.counters["answered"] = answered;
    if (GOwnNamespace)
        hv::test::writeIPv4Sysctl("icmp_echo_ignore_all", "0");
}
BENCHMARK(BM_LiveProbes)
    ->ArgNames({"mode", "probes"})
    ->Args({int(IcmpMode::Datagram), 6000})
    ->Args({int(IcmpMode::Raw), 6000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    limitMallocArenas();
    if (!raiseOpenFileLimit())
        std::fprintf(stderr, "could not raise the open file limit\n");
    QCoreApplication app(argc, argv);
    const QString whyNot = hv::test::enterOwnNetworkNamespace();
    GOwnNamespace = whyNot.isEmpty();
    if (GOwnNamespace)
        std::printf("ICMP in a network namespace of the bench's own\n");
    else
        std::printf("ICMP on the machine's loopback (%s)\n", qPrintable(whyNot));
    std::printf("modes: datagram=%d raw=%d\n", int(IcmpMode::Datagram), int(IcmpMode::Raw));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
