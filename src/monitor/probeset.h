#pragma once
// The owner of a window's or a check's probes. Every probe is started here and released here
// once its result has been handed over: by the first result handed over at least the release
// delay later, else by a sweep at most a second after; dropping the set's probes (a rebuilt model, a
// closed window) ends their requests and makes sure that no result of theirs arrives later.
// Probes are known by a number of their own, so a late timer or result never touches a probe
// that is gone or one that a newer check started in the same place.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

class QString;

namespace hv::monitor {

class IcmpLayer;
class TPingThread;

class TProbeSet final : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultReleaseDelayMs = 100;
    static constexpr int ReleaseSweepMs = 1000;

    using Result = std::function<void(int index, bool answered)>;

    TProbeSet(IcmpLayer &icmp, int timeoutMs, int releaseDelayMs = DefaultReleaseDelayMs,
              QObject *parent = nullptr);
    ~TProbeSet() override; // drops what is still out

    // Starts a probe of `address`, its first request at sendAtNs (monotonic; 0: at once). `result`
    // runs once on this set's thread with `index`, unless the probe is dropped first.
    void start(const QString &address, int index, Result result, qint64 sendAtNs = 0);
    // Takes in the results that the layer holds back (paced probes).
    void collect();
    // Every probe goes at once; results not yet handed over never arrive.
    void dropAll();

    // Probes started and not yet released.
    int outstanding() const { return static_cast<int>(FProbes.size()); }

private:
    struct TEntry {
        TPingThread *probe = nullptr;
        bool delivered = false;
        Result result;
    };

    void deliver(std::uint64_t id, int index, bool answered);
    void releaseDue();
    void releaseUntil(qint64 nowMs);
    void armRelease(qint64 nowMs);
    void release(std::uint64_t id);
    void buryDropped();

    IcmpLayer &FIcmp;
    int FTimeoutMs;
    int FReleaseDelayMs;
    std::uint64_t FNextId = 1;
    std::unordered_map<std::uint64_t, TEntry> FProbes;
    // Probes whose result is being handed over are not deleted under their own callback.
    std::vector<TPingThread *> FDelivering;
    std::vector<TPingThread *> FDropped;   // dropped while delivering
    std::vector<TPingThread *> FGraveyard; // their callbacks have returned
    struct TRelease {
        qint64 dueMs;
        std::uint64_t id;
    };
    std::deque<TRelease> FReleaseQueue; // in due order: the delay is the same for all
    QTimer FReleaseTimer;
    qint64 FReleaseTimerAtMs = -1; // when the timer fires, on FClock
    QElapsedTimer FClock;
};

} // namespace hv::monitor
