// The program's check machinery on real ICMP, side by side with `fping -c1` over the same
// addresses, on the same two cores. Runs as root in a network namespace of its own: answering
// hosts are the namespace's loopback (127.0.x.y), silent ones sit behind an interface of the
// namespace whose peer is down (198.18.x.y, the range set aside for benchmarks), where every
// request vanishes.
//
//   BM_LiveProbes   20,000 silent probes alive at once under a hard open-files limit of 64:
//                   resident memory per live probe beyond the base, and the answers.
//   BM_Check/N      a whole check of N addresses (every fifth store silent) against fping:
//                   CPU (the GUI thread's part of it), times gone to sleep, memory, probe start
//                   lateness, check end after the ideal, and ratios.
//
// Flags (before the benchmark's own): --timeout_ms=30000 --interval_ms=10 (the program's values;
// fping gets -i interval and -t 2 × timeout, the wait the program gives a silent host),
// --live_probes=20000 --live_pacing_ms=0 --live_timeout_ms=5000, --cores=0,1 (empty: no pinning),
// --pairs=5 (checks and fping runs taken in turn; the figures are their medians).

#include "monitor/checkcycle.h"
#include "monitor/icmp.h"
#include "monitor/probeengine.h"

#include "../tests/monitor/networkfixture.h"
#include "netns.h"

#include "app/clock.h"
#include "app/fileio.h"
#include "monitor/dayfiles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

extern char **environ;

using namespace hv::monitor;

namespace {

struct Options {
    int timeoutMs = 30000;
    int intervalMs = 10;
    int liveProbes = 20000;
    int livePacingMs = 0;
    int liveTimeoutMs = 5000;
    int releaseMs = TCycleTiming().releaseDelayMs;
    int pairs = 5; // checks and fping runs, one after the other
    QString cores = QStringLiteral("0,1");
    QString mode; // the program's choice; "raw" or "datagram"
};
Options GOptions;
QString GWhyNot; // empty when the bench's namespace is ready

constexpr int StoreSize = 250;
constexpr int StoresPerGroup = 10;

using SteadyClock = std::chrono::steady_clock;

double msBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double cpuMs(const rusage &usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double selfCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpuMs(usage);
}

// The calling thread's own (the GUI thread's): the rest of the process's is the I/O thread's.
double threadCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return cpuMs(usage);
}

long threadSleeps()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Times this process went to sleep: each one is a wake-up later.
long selfSleeps()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// A figure of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
double statusKiB(const char *name, const QString &pid = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble();
    return 0;
}

double rssKiB()
{
    return statusKiB("VmRSS");
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5))];
}

// Runs a program and waits for it; its standard error goes to errorFile when given. peakKiB: its
// resident peak, read while it runs (what wait4 reports counts this process's size in, as the
// child starts as a copy of it).
int run(const QStringList &arguments, rusage *usage = nullptr, const QString &errorFile = {},
        double *peakKiB = nullptr)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray errorPath = errorFile.toLocal8Bit();
    if (!errorFile.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    rusage own{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, peakKiB ? WNOHANG : 0, usage ? usage : &own);
        if (done == pid)
            break;
        if (done != 0)
            return -1;
        *peakKiB = std::max(*peakKiB, statusKiB("VmHWM", QString::number(pid)));
        ::usleep(20000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stores of 250 addresses, ten to a group; store k is silent when silent(k).
template <typename Silent>
QList<hv::test::GroupSpec> network(int addresses, Silent silent, QStringList &all,
                                   std::vector<bool> &silentAt)
{
    QList<hv::test::GroupSpec> groups;
    for (int store = 0; store * StoreSize < addresses; ++store) {
        if (store % StoresPerGroup == 0)
            groups.append({QStringLiteral("그룹%1").arg(store / StoresPerGroup), {}});
        const int n = std::min(StoreSize, addresses - store * StoreSize);
        const bool quiet = silent(store);
        const QString prefix =
            quiet ? QStringLiteral("198.18.%1.").arg(store) : QStringLiteral("127.0.%1.").arg(store + 1);
        groups.last().stores.append(
            {QStringLiteral("상점%1").arg(store), prefix + "1", prefix + QString::number(n)});
        for (int i = 1; i <= n; ++i) {
            all << prefix + QString::number(i);
            silentAt.push_back(quiet);
        }
    }
    return groups;
}

class QuietHost final : public TCheckCycleHost {};

struct CheckFigures {
    double cpuMs = 0, cpuDispatchMs = 0, rssDeltaKiB = 0, heapDeltaKiB = 0, lateP99Ms = 0, lateMaxMs = 0,
           endLateMs = 0, alivePeak = 0, sleeps = 0, guiCpuMs = 0, guiSleeps = 0;
    int answered = 0, unanswered = 0;
    bool ok = false;
};

// One whole check through TCheckCycle on the process's ICMP layer, from the command until the
// last probe has been released.
CheckFigures runCheck(const QList<hv::test::GroupSpec> &groups, const std::vector<bool> &silentAt,
                      TCycleTiming timing)
{
    CheckFigures f;
    QTemporaryDir dir;
    hv::files::ensureFolder(MonitorFolder(dir.path()));
    hv::test::writeNetwork(dir.path(), groups);
    QuietHost host;
    // The program's engine, on its own I/O thread, in this bench's namespace.
    static TProbeEngine icmp(GOptions.mode == QStringLiteral("raw")        ? IcmpMode::Raw
                             : GOptions.mode == QStringLiteral("datagram") ? IcmpMode::Datagram
                                                                           : IcmpMode::Unavailable,
                             GOptions.mode.isEmpty());
    TCheckCycle cycle(dir.path(), hv::SystemClock::instance(), icmp, host, timing);
    if (!cycle.Begin() || !icmp.permitted())
        return f;
    const int count = cycle.model().addressCount();
    std::vector<double> lateMs(static_cast<size_t>(count)); // touched now: part of the base
    lateMs.clear();
    std::mutex lateLock; // the engine's thread sends
    icmp.setSendObserver([&](qint64 lateNs) {
        std::lock_guard lock(lateLock);
        lateMs.push_back(lateNs / 1e6);
    });
    double peakKiB = 0;
    double baseHeap = 0;
    QObject::connect(&cycle, &TCheckCycle::probeDispatched, [&](int index) {
        if (index == count - 1) { // every probe is handed over: the most alive at once
            f.alivePeak = cycle.outstandingProbes();
            peakKiB = std::max(peakKiB, rssKiB());
            f.heapDeltaKiB = (double(mallinfo2().uordblks) - baseHeap) / 1024;
            f.cpuDispatchMs = selfCpuMs();
        }
    });
    QEventLoop loop;
    SteadyClock::time_point end;
    QObject::connect(&cycle, &TCheckCycle::checkCompleted, [&] {
        end = SteadyClock::now();
        loop.quit();
    });
    ::malloc_trim(0); // what earlier runs freed must not be taken for free room
    const double baseKiB = rssKiB();
    // The resident peak from here on, kept by the kernel: no sampling wake-ups of our own.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
    clearRefs.close();
    baseHeap = double(mallinfo2().uordblks);
    const double cpuBefore = selfCpuMs();
    const long sleepsBefore = selfSleeps();
    const double guiBefore = threadCpuMs();
    const long guiSleepsBefore = threadSleeps();
    const auto start = SteadyClock::now();
    cycle.BtnCheckClick();
    if (cycle.checkRunning())
        loop.exec();
    peakKiB = std::max(peakKiB, peakReset ? statusKiB("VmHWM") : rssKiB());
    while (cycle.outstandingProbes() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    icmp.setSendObserver({});
    f.cpuMs = selfCpuMs() - cpuBefore;
    f.sleeps = double(selfSleeps() - sleepsBefore);
    f.guiCpuMs = threadCpuMs() - guiBefore;
    f.guiSleeps = double(threadSleeps() - guiSleepsBefore);
    f.cpuDispatchMs -= cpuBefore;
    f.rssDeltaKiB = peakKiB - baseKiB;
    f.lateP99Ms = percentile(lateMs, 0.99);
    f.lateMaxMs = percentile(lateMs, 1.0);
    // Ideally probe i starts at i × interval and ends at once, or after both timeouts when silent.
    double idealMs = 0;
    for (int i = 0; i < count; ++i)
        idealMs = std::max(idealMs, double(i) * timing.dispatchIntervalMs +
                                        (silentAt[size_t(i)] ? 2.0 * timing.probeTimeoutMs : 0.0));
    f.endLateMs = msBetween(start, end) - idealMs;
    f.answered = cycle.answered();
    f.unanswered = cycle.unanswered();
    f.ok = f.answered + f.unanswered == count;
    return f;
}

struct FpingFigures {
    double cpuMs = 0, maxRssKiB = 0, sleeps = 0;
    int answered = 0;
    bool ok = false;
};

FpingFigures runFping(const QStringList &addresses)
{
    FpingFigures f;
    QTemporaryDir dir;
    const QString targets = dir.filePath(QStringLiteral("targets"));
    const QString output = dir.filePath(QStringLiteral("output"));
    hv::files::writeAtomic(targets, addresses.join(QLatin1Char('\n')).toLatin1() + '\n');
    rusage usage{};
    const int status =
        run({QStringLiteral("fping"), QStringLiteral("-c1"), QStringLiteral("-q"),
             QStringLiteral("-i%1").arg(GOptions.intervalMs),
             QStringLiteral("-t%1").arg(2 * GOptions.timeoutMs), QStringLiteral("-f"), targets},
            &usage, output, &f.maxRssKiB);
    QFile results(output);
    if (status < 0 || !results.open(QIODevice::ReadOnly))
        return f;
    // "127.0.1.1 : xmt/rcv/%loss = 1/1/0%, ..."
    for (const QByteArray &line : results.readAll().split('\n')) {
        const int at = line.indexOf("= ");
        if (at > 0 && line.mid(at + 2).split('/').value(1).toInt() > 0)
            ++f.answered;
    }
    f.cpuMs = cpuMs(usage);
    f.sleeps = double(usage.ru_nvcsw);
    f.ok = true;
    return f;
}

bool ready(benchmark::State &state)
{
    if (GWhyNot.isEmpty())
        return true;
    state.SkipWithError(qPrintable(GWhyNot));
    return false;
}

void BM_LiveProbes(benchmark::State &state)
{
    if (!ready(state))
        return;
    QStringList all;
    std::vector<bool> silentAt;
    const auto groups = network(
        GOptions.liveProbes, [](int) { return true; }, all, silentAt);
    TCycleTiming timing;
    timing.dispatchIntervalMs = GOptions.livePacingMs;
    timing.probeTimeoutMs = GOptions.liveTimeoutMs;
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    const rlimit low{64, 64};
    for (auto _ : state) {
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) {
            state.SkipWithError("cannot lower the open-files limit");
            return;
        }
        const CheckFigures f = runCheck(groups, silentAt, timing);
        ::setrlimit(RLIMIT_NOFILE, &saved); // root may raise it again
        if (!f.ok) {
            state.SkipWithError("the check did not account for every address");
            return;
        }
        state.counters["alive_at_once"] = f.alivePeak;
        state.counters["rss_per_live_probe_B"] = f.rssDeltaKiB * 1024 / std::max(1.0, f.alivePeak);
        state.counters["heap_per_live_probe_B"] = f.heapDeltaKiB * 1024 / std::max(1.0, f.alivePeak);
        state.counters["answered"] = f.answered;
        state.counters["unanswered"] = f.unanswered;
    }
}

void BM_Check(benchmark::State &state)
{
    if (!ready(state))
        return;
    QStringList all;
    std::vector<bool> silentAt;
    const auto groups = network(
        int(state.range(0)), [](int store) { return store % 5 == 1; }, all, silentAt);
    TCycleTiming timing;
    timing.dispatchIntervalMs = GOptions.intervalMs;
    timing.probeTimeoutMs = GOptions.timeoutMs;
    timing.releaseDelayMs = GOptions.releaseMs;
    for (auto _ : state) {
        // The machine's noise moves either figure by a fifth from run to run: pairs, one after
        // the other, and the medians.
        std::vector<CheckFigures> ours;
        std::vector<FpingFigures> fping;
        std::vector<double> ratios;
        for (int pair = 0; pair < std::max(GOptions.pairs, 1); ++pair) {
            ours.push_back(runCheck(groups, silentAt, timing));
            fping.push_back(runFping(all));
            if (!ours.back().ok || !fping.back().ok) {
                state.SkipWithError(!ours.back().ok ? "the check did not account for every address"
                                                    : "fping did not run");
                return;
            }
            ratios.push_back(ours.back().cpuMs / std::max(0.001, fping.back().cpuMs));
        }
        const auto median = [](auto &runs, auto field) {
            std::vector<double> v;
            for (const auto &r : runs)
                v.push_back(double(r.*field));
            return percentile(v, 0.5);
        };
        const auto worst = [](auto &runs, auto field) {
            double w = 0;
            for (const auto &r : runs)
                w = std::max(w, double(r.*field));
            return w;
        };
        state.counters["pairs"] = double(ratios.size());
        state.counters["cpu_ms"] = median(ours, &CheckFigures::cpuMs);
        state.counters["fping_cpu_ms"] = median(fping, &FpingFigures::cpuMs);
        // The typical cost against fping's: the medians' ratio; and how single pairs spread.
        state.counters["cpu_vs_fping"] =
            median(ours, &CheckFigures::cpuMs) / std::max(0.001, median(fping, &FpingFigures::cpuMs));
        state.counters["cpu_vs_fping_pair_median"] = percentile(ratios, 0.5);
        state.counters["cpu_vs_fping_pair_worst"] = percentile(ratios, 1.0);
        state.counters["cpu_vs_fping_pair_best"] = percentile(ratios, 0.0);
        state.counters["cpu_until_last_start_ms"] = median(ours, &CheckFigures::cpuDispatchMs);
        state.counters["gui_thread_cpu_ms"] = median(ours, &CheckFigures::guiCpuMs);
        state.counters["sleeps"] = median(ours, &CheckFigures::sleeps);
        state.counters["gui_thread_sleeps"] = median(ours, &CheckFigures::guiSleeps);
        state.counters["fping_sleeps"] = median(fping, &FpingFigures::sleeps);
        state.counters["rss_delta_KiB"] = worst(ours, &CheckFigures::rssDeltaKiB);
        state.counters["fping_maxrss_KiB"] = median(fping, &FpingFigures::maxRssKiB);
        state.counters["answered"] = median(ours, &CheckFigures::answered);
        state.counters["fping_answered"] = median(fping, &FpingFigures::answered);
        state.counters["start_late_p99_ms"] = median(ours, &CheckFigures::lateP99Ms);
        state.counters["start_late_p99_worst_ms"] = worst(ours, &CheckFigures::lateP99Ms);
        state.counters["start_late_max_ms"] = worst(ours, &CheckFigures::lateMaxMs);
        state.counters["end_after_ideal_ms"] = median(ours, &CheckFigures::endLateMs);
        state.counters["end_after_ideal_worst_ms"] = worst(ours, &CheckFigures::endLateMs);
    }
}

BENCHMARK(BM_LiveProbes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Check)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Takes this bench's own flags out of argv.
void parseOptions(int &argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const auto value = [&](const char *name, int &target) {
            const QString prefix = QStringLiteral("--%1=").arg(QLatin1String(name));
            if (!arg.startsWith(prefix))
                return false;
            target = arg.mid(prefix.size()).toInt();
            return true;
        };
        if (value("timeout_ms", GOptions.timeoutMs) || value("interval_ms", GOptions.intervalMs) ||
            value("live_probes", GOptions.liveProbes) || value("live_pacing_ms", GOptions.livePacingMs) ||
            value("live_timeout_ms", GOptions.liveTimeoutMs) || value("release_ms", GOptions.releaseMs) ||
            value("pairs", GOptions.pairs))
            continue;
        if (arg.startsWith(QStringLiteral("--mode="))) {
            GOptions.mode = arg.mid(7);
            continue;
        }
        if (arg.startsWith(QStringLiteral("--cores="))) {
            GOptions.cores = arg.mid(8);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
}

// The calling thread and everything it starts later (the I/O thread, fping) on the same cores.
bool pinCores()
{
    if (GOptions.cores.isEmpty())
        return true;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (const QString &core : GOptions.cores.split(QLatin1Char(',')))
        CPU_SET(core.toInt(), &cpus);
    return ::sched_setaffinity(0, sizeof cpus, &cpus) == 0;
}

QString prepareNamespace()
{
    const QString why = hv::test::enterOwnNetworkNamespace();
    if (!why.isEmpty())
        return why;
    if (!hv::test::writeIPv4Sysctl("icmp_ratelimit", "0"))
        return QStringLiteral("cannot lift the ICMP rate limit in the bench's namespace");
    // One end of a veth pair whose other end stays down, without ARP: every packet to the
    // silent range is dropped there, and nothing reports back.
    const QList<QStringList> steps{
        QStringLiteral("ip link add silent0 type veth peer name silent1").split(QLatin1Char(' ')),
        QStringLiteral("ip link set silent0 arp off").split(QLatin1Char(' ')),
        QStringLiteral("ip addr add 198.19.255.254/15 dev silent0").split(QLatin1Char(' ')),
        QStringLiteral("ip link set silent0 up").split(QLatin1Char(' '))};
    for (const QStringList &step : steps)
        if (run(step) != 0)
            return QStringLiteral("cannot make the silent hosts: %1").arg(step.join(QLatin1Char(' ')));
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    parseOptions(argc, argv);
    if (!pinCores())
        std::fprintf(stderr, "cannot pin to cores %s\n", qPrintable(GOptions.cores));
    GWhyNot = prepareNamespace();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
