#pragma once
// The Linux ICMP layer: one ICMP socket and one timerfd for all probes of the process, watched by
// the event loop of the thread that starts the engine (the GUI thread in the program). Requests go
// out on the caller's thread at once; replies, ICMP errors and timeouts are handled in that event
// loop, which tells each probe's sink. No thread of its own: a near host's reply costs no thread
// switch, and a process limit cannot stop it. A live probe costs a few dozen bytes here and no
// descriptor, so the open-files limit matters only once, when the engine starts.

#include "monitor/icmp.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace hv::monitor {

class TProbeEngine final : public IcmpLayer {
public:
    // choose: take the datagram socket where permitted, else the raw one, each time it starts;
    // otherwise only `mode`.
    TProbeEngine(IcmpMode mode, bool choose);
    ~TProbeEngine() override;

    Ticket startProbe(quint32 address, int timeoutMs, int attempts, EchoSink *sink) override;
    void cancelProbe(Ticket ticket) override;
    bool permitted() override;
    QString unavailableReason() override;

private:
    static constexpr quint64 NoRequest = ~quint64(0);

    struct Probe {
        EchoSink *sink;
        quint64 request; // wire key of the request waiting now, NoRequest between requests
        quint32 address;
        int timeoutMs;
        quint16 attemptsLeft;
        quint16 attempt;
    };
    using ProbeMap = std::unordered_map<Ticket, Probe>;

    struct Done {
        Ticket ticket;
        EchoSink *sink;
        bool answered;
    };

    struct Deadline {
        qint64 dueNs;
        Ticket ticket;
        quint16 attempt;
        bool operator>(const Deadline &other) const { return dueNs > other.dueNs; }
    };

    // With FLock held.
    bool ensureStarted();
    bool open(QString &why);
    void closeDescriptors();
    void sendRequest(Ticket ticket, Probe &probe);
    void requestFailed(ProbeMap::iterator probe);
    void finish(ProbeMap::iterator probe, bool answered);
    using DeadlineQueue = std::priority_queue<Deadline, std::vector<Deadline>, std::greater<>>;
    // lenient: the timeout of a request that another one follows, which may end a little late.
    void schedule(Ticket ticket, quint16 attempt, qint64 dueNs, bool lenient = false);
    void armAt(qint64 dueNs);
    void rearm();
    bool live(const Deadline &deadline) const;
    void serve(DeadlineQueue &queue, qint64 nowNs);
    void resendDue(); // the lenient deadlines due now, while the engine is awake anyway

    // In the engine's event loop.
    void readReplies(bool woken = true); // woken: the socket asked for it
    void readErrors();
    void expire();
    void deliver(); // tells the sinks of finished probes

    const IcmpMode FWantedMode;
    const bool FChoose;

    std::mutex FLock; // guards everything below: probes may start and end on any thread
    bool FRunning = false;
    bool FStopping = false;
    QString FReason;
    IcmpMode FMode = IcmpMode::Unavailable;
    int FSocket = -1;
    int FTimer = -1;
    std::unique_ptr<QSocketNotifier> FSocketWatch;
    std::unique_ptr<QSocketNotifier> FTimerWatch;
    quint16 FIdent = 0;       // datagram: the socket's identifier; raw: the base of ours
    quint32 FNextRequest = 0; // numbers the requests: sequence, and in raw mode the identifier
    Ticket FNextTicket = 0;
    ProbeMap FProbes;
    std::unordered_map<quint64, Ticket> FWaiting; // (address, identifier, sequence) → probe
    // A timeout ends no sooner than asked. One after which a probe sends its next request may
    // wait up to ResendSlackNs more, for a moment when the engine is awake anyway (the next start,
    // a reply, the next timeout): silent hosts probed a few milliseconds apart then cost one
    // wake-up for several resends, or none. The last timeout of a probe is kept to the moment.
    static constexpr qint64 ResendSlackNs = 10'000'000;
    DeadlineQueue FPrompt;
    DeadlineQueue FLenient;
    qint64 FArmedNs = 0;     // what the timerfd is set to; 0 disarmed
    std::thread::id FThread; // whose event loop serves the engine
    std::deque<Done> FDone;  // finished, their sinks not told yet
    Ticket FDelivering = 0;  // whose sink is being told
    std::condition_variable FDelivered;
};

} // namespace hv::monitor
