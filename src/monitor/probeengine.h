#pragma once
// The Linux ICMP layer: one ICMP socket and one timerfd for all probes of the process, served by
// one I/O thread that sleeps in epoll_wait. A probe started for now sends its first request on
// the caller's thread at once; paced probes (a check's, 10 ms apart) are sent by the I/O thread at
// their moment. The I/O thread reads replies, ICMP errors and timeouts and hands the outcomes to
// the thread that started the engine (the GUI thread), which tells each probe's sink.
//
// The costs that count are wake-ups. While paced requests follow one another, the I/O thread
// wakes only for them, and reads the replies that came in meanwhile then; timeouts that fall due
// close together are served at one wake-up, and a check's outcomes reach the GUI thread a few
// times a second, or at once when nothing else is under way. A live probe costs a few dozen bytes
// here and no descriptor. Where no thread can be had, the starting thread's event loop serves the
// engine in the same way.

#include "monitor/icmp.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

class QObject;
class QSocketNotifier;

namespace hv::monitor {

class TProbeEngine final : public IcmpLayer {
public:
    // A timeout ends no sooner than asked and at most this much later: timeouts due within this
    // span are served together, at the last of them.
    static constexpr qint64 TimeoutSlackNs = 250'000'000;
    // Outcomes of paced probes wait at most this long for the GUI thread, unless it collects them.
    static constexpr qint64 HandOverNs = 250'000'000;

    // choose: take the datagram socket where permitted, else the raw one, each time it starts;
    // otherwise only `mode`. ownThread false: always served by the starting thread's event loop.
    TProbeEngine(IcmpMode mode, bool choose, bool ownThread = true);
    ~TProbeEngine() override;

    Ticket startProbeAt(quint32 address, int timeoutMs, int attempts, EchoSink *sink,
                        qint64 sendAtNs) override;
    void cancelProbe(Ticket ticket) override;
    void collect() override;
    bool permitted() override;
    QString unavailableReason() override;

    // For benches: runs for every paced first request as it goes out, with how late it went, on
    // the thread that sends it (with the engine's lock held).
    void setSendObserver(std::function<void(qint64 lateNs)> observer);

private:
    // The socket is left unwatched while the next paced request is due within this span.
    static constexpr qint64 BurstGapNs = 20'000'000;
    // A request that finds every sequence number in use waits this long for one.
    static constexpr qint64 NoSequenceWaitNs = 10'000'000;

    // Probes live in slots; a ticket is the slot's number and its generation, so that a stale
    // ticket finds nothing. No allocation per probe once the slots are there.
    struct Probe {
        EchoSink *sink;
        qint64 sendAtNs; // paced: when its first request goes out; 0 for at once
        quint32 address;
        quint32 generation;
        int timeoutMs;
        quint16 attemptsLeft;
        quint16 attempt; // requests sent so far
        quint16 ident;   // of the request waiting now
        quint16 sequence;
        bool live;
        bool waiting; // a request is out and holds its sequence number
    };
    struct Done {
        Ticket ticket;
        EchoSink *sink;
        bool answered;
    };

    struct Due {
        qint64 atNs;
        Ticket ticket;
        quint16 attempt;
        bool operator>(const Due &other) const { return atNs > other.atNs; }
    };
    using DueHeap = std::priority_queue<Due, std::vector<Due>, std::greater<>>;

    // Timeouts come mostly in time order (the same timeout, later starts): those wait in a list,
    // the others in a heap.
    class DeadlineQueue {
    public:
        void push(const Due &due);
        bool empty() const { return FInOrder.empty() && FOther.empty(); }
        const Due &top() const;
        void pop();
        // The latest live deadline no later than limitNs, at least top's.
        template <typename Live> qint64 lastUpTo(qint64 limitNs, const Live &live) const;

    private:
        std::deque<Due> FInOrder;
        DueHeap FOther;
    };

    // With FLock held.
    bool ensureStarted();
    bool open(QString &why);
    void startServing(); // the I/O thread, or where none can be had the event loop
    void closeDescriptors();
    Probe *find(Ticket ticket);
    const Probe *find(Ticket ticket) const;
    Ticket ticketOf(const Probe &probe) const;
    void sendRequest(Probe &probe, qint64 nowNs);
    void stopWaiting(Probe &probe);
    void requestFailed(Probe &probe, qint64 nowNs);
    void finish(Probe &probe, bool answered);
    void release(Probe &probe);
    // The probe whose request carries this sequence, identifier and target.
    Probe *waitingFor(quint32 address, quint16 ident, quint16 sequence);
    void armAt(qint64 dueNs);
    bool liveDeadline(const Due &due) const;
    bool liveSend(const Due &due) const;
    // One wake-up's work: replies, timeouts, paced requests; then what to watch and when to wake
    // next. True when outcomes are to be handed over now.
    bool service(bool socketWoke);
    void readReplies(bool woken);
    void readErrors();
    void serveDeadlines(qint64 nowNs);
    void sendDue(qint64 nowNs);
    void watchSocket(bool on);
    qint64 handOverAt() const; // when waiting outcomes go to the GUI thread; 0 none

    // The I/O thread, and where no thread can be had, the starting thread's notifiers.
    void run();
    void serveInline(bool socketWoke);

    void deliver(); // on the starting thread: tells the sinks of finished probes

    const IcmpMode FWantedMode;
    const bool FChoose;
    const bool FWantThread;

    std::mutex FLock; // guards everything below: probes may start and end on any thread
    bool FRunning = false;
    bool FStopping = false;
    QString FReason;
    IcmpMode FMode = IcmpMode::Unavailable;
    int FSocket = -1;
    int FTimer = -1;
    int FPoll = -1; // epoll of the I/O thread
    int FWake = -1; // eventfd: the I/O thread is to stop
    std::thread FWorker;
    bool FSocketWatched = false;
    bool FWatchFailed = false;                     // the socket could not be added to the epoll set
    bool FServing = false;                         // in service(): the timer is set at its end
    std::unique_ptr<QSocketNotifier> FSocketWatch; // without a thread
    std::unique_ptr<QSocketNotifier> FTimerWatch;
    std::unique_ptr<QObject> FHome; // receives the hand-overs on the starting thread
    std::thread::id FHomeThread;
    quint16 FIdent = 0;       // datagram: the socket's identifier; raw: the base of ours
    quint32 FNextRequest = 0; // numbers the requests: sequence, and in raw mode the identifier
    std::vector<Probe> FSlots;
    std::vector<quint32> FFreeSlots;
    size_t FLive = 0;                 // probes started and not ended
    std::vector<quint32> FBySequence; // sequence number → slot + 1 of the request using it; 0 free
    DeadlineQueue FDeadlines;
    DueHeap FSends;          // paced first requests not sent yet
    qint64 FArmedNs = 0;     // what the timerfd is set to; 0 disarmed
    std::deque<Done> FDone;  // finished, their sinks not told yet
    qint64 FDoneSinceNs = 0; // when the oldest of them finished
    bool FHandOverPosted = false;
    bool FUrgent = false;   // a probe started for now has finished: hand over at once
    Ticket FDelivering = 0; // whose sink is being told
    std::condition_variable FDelivered;
    std::function<void(qint64)> FSendObserver;
};

} // namespace hv::monitor
