#include "monitor/probeset.h"

#include "monitor/pingthread.h"

#include <QString>
#include <QTimer>

#include <algorithm>

namespace hv::monitor {

TProbeSet::TProbeSet(IcmpLayer &icmp, int timeoutMs, int releaseDelayMs, QObject *parent)
    : QObject(parent), FIcmp(icmp), FTimeoutMs(timeoutMs), FReleaseDelayMs(releaseDelayMs)
{
    FReleaseTimer.setSingleShot(true);
    connect(&FReleaseTimer, &QTimer::timeout, this, &TProbeSet::releaseDue);
    FClock.start();
}

TProbeSet::~TProbeSet()
{
    dropAll();
    buryDropped();
}

void TProbeSet::start(const QString &address, int index, Result result, qint64 sendAtNs)
{
    const std::uint64_t id = FNextId++;
    // The entry exists before the probe can report: a probe may answer on its own thread at once.
    // The result is kept with the entry: a callback holding only (set, id) needs no allocation.
    FProbes.emplace(id, TEntry{nullptr, false, std::move(result)});
    auto *probe = new TPingThread(
        address, [this, id](TPingThread *, int i, bool answered) { deliver(id, i, answered); }, this, index,
        FIcmp, FTimeoutMs, sendAtNs);
    if (const auto it = FProbes.find(id); it != FProbes.end())
        it->second.probe = probe;
}

void TProbeSet::collect()
{
    FIcmp.collect();
}

void TProbeSet::deliver(std::uint64_t id, int index, bool answered)
{
    const auto it = FProbes.find(id);
    if (it == FProbes.end() || it->second.delivered)
        return; // dropped meanwhile
    it->second.delivered = true;
    TPingThread *probe = it->second.probe;
    // Moved out: releasing the entry below must not destroy the callback while it runs.
    const Result result = std::move(it->second.result);
    // A check hands over results a few times a second, and a wake-up of its own would cost more
    // than the probes: each result releases the probes whose time has come, and the timer only
    // sweeps up the last ones.
    const qint64 now = FClock.elapsed();
    releaseUntil(now);
    FReleaseQueue.push_back({now + FReleaseDelayMs, id});
    armRelease(now);
    // A callback may run a modal loop in which further results arrive, or drop every probe.
    FDelivering.push_back(probe);
    result(index, answered);
    FDelivering.pop_back();
    const auto dropped = std::find(FDropped.begin(), FDropped.end(), probe);
    if (dropped != FDropped.end()) {
        FDropped.erase(dropped);
        FGraveyard.push_back(probe);
        QTimer::singleShot(0, this, &TProbeSet::buryDropped);
    }
}

void TProbeSet::buryDropped()
{
    std::vector<TPingThread *> probes;
    probes.swap(FGraveyard);
    for (TPingThread *p : probes)
        delete p;
}

void TProbeSet::releaseDue()
{
    const qint64 now = FClock.elapsed();
    FReleaseTimerAtMs = -1;
    releaseUntil(now);
    armRelease(now);
}

void TProbeSet::releaseUntil(qint64 nowMs)
{
    while (!FReleaseQueue.empty() && FReleaseQueue.front().dueMs <= nowMs) {
        const std::uint64_t id = FReleaseQueue.front().id;
        FReleaseQueue.pop_front();
        release(id);
    }
}

void TProbeSet::armRelease(qint64 nowMs)
{
    if (FReleaseQueue.empty()) {
        FReleaseTimer.stop();
        FReleaseTimerAtMs = -1;
        return;
    }
    const qint64 at =
        FReleaseQueue.front().dueMs + std::max(FReleaseDelayMs, ReleaseSweepMs - FReleaseDelayMs);
    // A timer that fires sooner serves what is due then and is set again: results handed over
    // in a batch restart it once, not once each.
    if (FReleaseTimer.isActive() && FReleaseTimerAtMs <= at)
        return;
    FReleaseTimerAtMs = at;
    FReleaseTimer.start(static_cast<int>(std::max<qint64>(0, at - nowMs)));
}

void TProbeSet::release(std::uint64_t id)
{
    const auto it = FProbes.find(id);
    if (it == FProbes.end())
        return; // dropped before its time
    TPingThread *probe = it->second.probe;
    FProbes.erase(it);
    delete probe; // its result is in, so the ICMP layer is done with it
}

void TProbeSet::dropAll()
{
    std::unordered_map<std::uint64_t, TEntry> probes;
    probes.swap(FProbes);
    FReleaseQueue.clear();
    FReleaseTimer.stop();
    FReleaseTimerAtMs = -1;
    // Deleting a probe ends its request and drops a result it has not handed over yet.
    for (const auto &[id, e] : probes) {
        if (e.probe && std::find(FDelivering.begin(), FDelivering.end(), e.probe) != FDelivering.end())
            FDropped.push_back(e.probe); // deleted once its callback has returned
        else
            delete e.probe;
    }
}

} // namespace hv::monitor
