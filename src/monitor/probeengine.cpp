/*
 * Runs the echo probes of a process over one shared ICMP socket and one timer. Starting a probe
 * takes a slot and either sends its request at once or queues it for a later moment; each request
 * sent holds a sequence number and leaves an entry in the deadline queue. Every wake-up goes
 * through service(), which matches replies, errors and due deadlines to slots, retries or finishes
 * those probes, sends what is due and sets the next wake-up. Finished probes move to a list that
 * deliver() empties on the thread that started the engine. FLock guards the shared state and is
 * let go while a sink is told its result. Socket, timer and thread come into being on the first
 * call that needs them.
 */
#include "monitor/probeengine.h"

#include "monitor/deadlinetimer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QThread>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace hv::monitor {

namespace {

constexpr quint8 EchoReply = 0;
constexpr quint8 EchoRequest = 8;
constexpr int EchoHeaderSize = 8; // type, code, checksum, identifier, sequence; no data follows
// Room for a burst of replies to thousands of probes.
constexpr int ReceiveBuffer = 4 * 1024 * 1024;
// Replies read per system call: at the check's pace a few at a time, and the buffers are set up
// on every wake-up.
constexpr int ReceiveBatch = 16;

// Sent and received byte for byte, so the fields follow the ICMP echo layout and the assertion
// below rules out padding.
struct EchoHeader {
    quint8 type;
    quint8 code;
    quint16 checksum;
    quint16 ident;    // network order
    quint16 sequence; // network order
};
static_assert(sizeof(EchoHeader) == EchoHeaderSize);

// Adds the data as big-endian 16-bit words, with an odd last byte as the high half of a word, and
// returns the complement in network order. For the header 08 00 00 00 00 01 00 02 the sum is
// 0x0803 and the result 0xF7FC. Run over data that already holds its right checksum, it gives 0
// (0x0803 + 0xF7FC = 0xFFFF), which is what readReplies() tests for.
quint16 internetChecksum(const void *data, size_t size)
{
    const auto *bytes = static_cast<const quint8 *>(data);
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(bytes[i]) << 8 | bytes[i + 1];
    if (size & 1)
        sum += quint32(bytes[size - 1]) << 8;
    // Repeated because folding can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(quint16(~sum));
}

// The text tells the user that pings cannot be sent and all addresses will be recorded as
// unanswered. Both values go in through one arg call, so a percent sign in the system's message is
// not taken for a place marker.
QString failure(const char *what, int error)
{
    return QStringLiteral("핑을 보낼 수 없어 모든 주소가 응답 없음으로 기록됩니다: %1 (%2).")
        .arg(QString::fromUtf8(what), QString::fromLocal8Bit(std::strerror(error)));
}

// Counts an unsupported protocol or socket type as denied too. open() shows the permission hint
// when every mode it tried failed in one of these ways.
bool permissionDenied(int error)
{
    return error == EACCES || error == EPERM || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT;
}

QEvent::Type handOverEventType()
{
    // Registered on first use, which may come from either thread; the static's initialization runs
    // once, so both get the same number.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Lives on the thread that starts the engine; the I/O thread posts it the hand-overs.
class HandOverTarget final : public QObject {
public:
    explicit HandOverTarget(std::function<void()> deliver) : FDeliver(std::move(deliver)) {}

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == handOverEventType())
            FDeliver();
    }

private:
    std::function<void()> FDeliver;
};

} // namespace


// ---- the deadline queue

void TProbeEngine::DeadlineQueue::push(const Due &due)
{
    // Keeps the list in ascending order, which top(), pop() and the binary search in lastUpTo()
    // rely on. With 500 at the end, 500 or 700 is appended and 300 goes to the heap.
    if (FInOrder.empty() || due.atNs >= FInOrder.back().atNs)
        FInOrder.push_back(due);
    else
        FOther.push(due);
}

// The queue must not be empty. On a tie the list's entry comes first.
const TProbeEngine::Due &TProbeEngine::DeadlineQueue::top() const
{
    if (FOther.empty())
        return FInOrder.front();
    if (FInOrder.empty() || FOther.top().atNs < FInOrder.front().atNs)
        return FOther.top();
    return FInOrder.front();
}

void TProbeEngine::DeadlineQueue::pop()
{
    // The same choice as in top(), so that the entry removed is the one the caller has just looked
    // at.
    if (!FOther.empty() && (FInOrder.empty() || FOther.top().atNs < FInOrder.front().atNs))
        FOther.pop();
    else
        FInOrder.pop_front();
}

// Lets one wake-up serve several timeouts. With live deadlines at 100, 200 and 300 ms and a limit
// of 350 ms the result is 300 ms; if the probe due at 300 has been answered, it is 200 ms. The
// queue must not be empty. When the search gives up, the result stays at top's time, which costs
// an extra wake-up but makes no timeout late.
template <typename Live>
qint64 TProbeEngine::DeadlineQueue::lastUpTo(qint64 limitNs, const Live &live) const
{
    qint64 last = top().atNs;
    // Deadlines of answered probes stay in the list: the chain must not end on one of those,
    // which would hold back the live ones before it. A few steps back suffice.
    auto at = std::upper_bound(FInOrder.begin(), FInOrder.end(), limitNs,
                               [](qint64 limit, const Due &due) { return limit < due.atNs; });
    for (int steps = 0; at != FInOrder.begin() && steps < 64; ++steps) {
        --at;
        if (at->atNs <= last)
            break;
        if (live(*at)) {
            last = at->atNs;
            break;
        }
    }
    // A heap shows just its first entry in order; later ones may be missed here and then get a
    // wake-up of their own.
    if (!FOther.empty() && FOther.top().atNs <= limitNs && live(FOther.top()))
        last = std::max(last, FOther.top().atNs);
    return last;
}

// ---- starting and stopping

TProbeEngine::TProbeEngine(IcmpMode mode, bool choose, bool ownThread)
    : FWantedMode(mode), FChoose(choose), FWantThread(ownThread)
{
}

TProbeEngine::~TProbeEngine()
{
    {
        // Set under the lock, so that run() sees it at its next wake-up and ensureStarted()
        // refuses a new start.
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    // The lock has to be free by now: the I/O thread takes it before it looks at FStopping, and
    // join would otherwise wait forever.
    if (FWorker.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
        FWorker.join();
    }
    // Probes still live and outcomes not yet handed over are dropped without telling their sinks.
    std::lock_guard lock(FLock);
    FSlots.clear();
    FBySequence.clear();
    FLive = 0;
    FDone.clear();
    closeDescriptors();
}

// Asking starts the engine, so the answer comes from a real attempt to open the socket.
bool TProbeEngine::permitted()
{
    std::lock_guard lock(FLock);
    return ensureStarted();
}

QString TProbeEngine::unavailableReason()
{
    std::lock_guard lock(FLock);
    return ensureStarted() ? QString() : FReason;
}

// The observer runs with FLock held, so it must not call back into the engine: the mutex is not
// recursive and the call would block on itself.
void TProbeEngine::setSendObserver(std::function<void(qint64)> observer)
{
    std::lock_guard lock(FLock);
    FSendObserver = std::move(observer);
}

// Needs FLock. The thread of the first successful call becomes the one on which sinks are told. A
// failure is not final: FRunning stays false and the next call tries again, for example after a
// permission has been granted.
bool TProbeEngine::ensureStarted()
{
    if (FRunning)
        return true;
    if (FStopping)
        return false;
    QString why;
    if (!open(why)) {
        // open() may have failed halfway, with the socket already there.
        closeDescriptors();
        FReason = why;
        return false;
    }
    startServing();
    FRunning = true;
    FReason.clear();
    return true;
}

// Tries the modes in order and keeps the first socket that opens. With no choice and
// IcmpMode::Unavailable the list stays empty, no socket is made and the reason is the permission
// hint.
bool TProbeEngine::open(QString &why)
{
    std::vector<IcmpMode> modes;
    if (FChoose)
        modes = {IcmpMode::Datagram, IcmpMode::Raw};
    else if (FWantedMode != IcmpMode::Unavailable)
        modes = {FWantedMode};
    bool deniedOnly = true;
    int error = 0;
    for (const IcmpMode mode : modes) {
        const int type = mode == IcmpMode::Datagram ? SOCK_DGRAM : SOCK_RAW;
        FSocket = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
        if (FSocket >= 0) {
            FMode = mode;
            break;
        }
        error = errno;
        // One failure of another kind is enough to clear this. If the datagram socket gives EACCES
        // and the raw one EMFILE, the reason names EMFILE, the last error.
        deniedOnly = deniedOnly && permissionDenied(error);
    }
    if (FSocket < 0) {
        why = deniedOnly ? icmpPermissionHint() : failure("ICMP 소켓을 열 수 없습니다", error);
        return false;
    }
    // The forced variant may exceed the system's limit but needs a privilege; without it the plain
    // option asks for the same size and the kernel caps it.
    if (::setsockopt(FSocket, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBuffer, sizeof ReceiveBuffer) != 0)
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    if (FMode == IcmpMode::Datagram) {
        // The kernel chooses the identifier at bind and puts it into every request we send.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        if (::bind(FSocket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            why = failure("ICMP 소켓을 열 수 없습니다", errno);
            return false;
        }
        // For an ICMP datagram socket the port field of the bound address carries the identifier.
        // waitingFor() compares it in host order.
        FIdent = ntohs(local.sin_port);
        // Unreachable and similar reports end a request before its timeout.
        const int on = 1;
        ::setsockopt(FSocket, SOL_IP, IP_RECVERR, &on, sizeof on);
    } else {
        // A set bit blocks that ICMP type, so the mask 0xFFFFFFFE lets type 0, the echo reply,
        // through and nothing else.
        icmp_filter onlyReplies{~(1U << EchoReply)};
        ::setsockopt(FSocket, SOL_RAW, ICMP_FILTER, &onlyReplies, sizeof onlyReplies);
        // A raw socket also sees replies meant for other programs on this machine. A random
        // identifier and starting number make it unlikely that one of those matches a request of
        // ours.
        auto *random = QRandomGenerator::global();
        FIdent = quint16(random->generate());
        FNextRequest = random->generate();
    }
    FTimer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (FTimer < 0) {
        why = failure("타이머를 만들 수 없습니다", errno);
        return false;
    }
    FArmedNs = 0;
    // One entry for each 16-bit value, so a sequence number taken from any packet is a valid
    // index.
    FBySequence.assign(0x10000, 0);
    return true;
}

void TProbeEngine::startServing()
{
    // Created on the current thread, so events posted to it are handled by this thread's event
    // loop; outcomes reach the sinks while that loop runs or when collect() is called.
    FHome = std::make_unique<HandOverTarget>([this] { deliver(); });
    FHomeThread = std::this_thread::get_id();
    FHandOverPosted = false;
    if (FWantThread) {
        FPoll = ::epoll_create1(EPOLL_CLOEXEC);
        FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        bool ready = FPoll >= 0 && FWake >= 0;
        // The socket is not added here: watchSocket() puts it in and takes it out as the pace of
        // requests demands.
        for (const int fd : {FTimer, FWake}) {
            epoll_event interest{};
            interest.events = EPOLLIN;
            interest.data.fd = fd;
            ready = ready && ::epoll_ctl(FPoll, EPOLL_CTL_ADD, fd, &interest) == 0;
        }
        if (ready) {
            try {
                // The new thread may wake at once, but it waits for FLock, which the caller holds
                // until the start is complete.
                FWorker = std::thread(&TProbeEngine::run, this);
            } catch (const std::system_error &) {
                ready = false; // a process limit: the event loop serves instead
            }
        }
        if (ready) {
            watchSocket(true);
            return;
        }
        // watchSocket() goes by the notifier once there is one, so the epoll descriptors are of no
        // use in this mode.
        for (int *fd : {&FPoll, &FWake}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
    FSocketWatch = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Read);
    QObject::connect(FSocketWatch.get(), &QSocketNotifier::activated, [this] { serveInline(true); });
    FTimerWatch = std::make_unique<QSocketNotifier>(FTimer, QSocketNotifier::Read);
    QObject::connect(FTimerWatch.get(), &QSocketNotifier::activated, [this] { serveInline(false); });
    FSocketWatched = true;
}

void TProbeEngine::closeDescriptors()
{
    // The notifiers go first, so that none is left watching a descriptor that has been closed.
    FSocketWatch.reset();
    FTimerWatch.reset();
    FSocketWatched = false;
    if (FHome && FHome->thread() != QThread::currentThread())
        FHome.release()->deleteLater();
    FHome.reset();
    // Serves a half-finished start as well as a full stop: -1 marks what was not opened, and
    // setting it again keeps a second call from closing a number that has since been reused.
    for (int *fd : {&FSocket, &FTimer, &FPoll, &FWake}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// ---- probes

IcmpLayer::Ticket TProbeEngine::startProbeAt(quint32 address, int timeoutMs, int attempts, EchoSink *sink,
                                             qint64 sendAtNs)
{
    std::lock_guard lock(FLock);
    // 0 is free to mean "not started", because ticketOf() adds one to the slot and so never yields
    // it.
    if (!ensureStarted())
        return 0;
    quint32 slot;
    // Growing the vector can move all probes, so the reference below is taken after this step.
    // Nothing else in the engine adds slots.
    if (FFreeSlots.empty()) {
        slot = quint32(FSlots.size());
        FSlots.push_back({});
    } else {
        slot = FFreeSlots.back();
        FFreeSlots.pop_back();
    }
    // INADDR_NONE is also what address parsing returns for text that is no address.
    const bool sendable = address != INADDR_NONE && attempts > 0;
    const qint64 now = TDeadlineTimer::nowNs();
    const qint64 at = std::max<qint64>(sendAtNs, 0);
    Probe &probe = FSlots[slot];
    // The raised generation makes every ticket of the slot's former user stale, including those
    // still in the queues.
    probe = Probe{sink,  at,   address, probe.generation + 1, std::max(timeoutMs, 0), quint16(sendable ? attempts : 0),
                  0,     0,    0,       true,                 false};
    ++FLive;
    const Ticket ticket = ticketOf(probe);
    if (!sendable) { // no request can be made: the result is "no answer", handed over like any other
        // The entry carries attempt 0, as the probe does, so it counts as live; with no attempts
        // left, requestFailed() finishes the probe. The sink is thus not called from inside this
        // function.
        FDeadlines.push({now, ticket, 0});
        armAt(now);
    } else if (at > now) {
        FSends.push({at, ticket, 0});
        armAt(at);
    } else {
        // A paced probe whose moment has passed goes out here, on the caller's thread, and the
        // observer still learns how late it is.
        if (at != 0 && FSendObserver)
            FSendObserver(now - at);
        sendRequest(probe, now);
    }
    return ticket;
}

// A probe is in one of three states here: live, so its slot is released; finished and queued, so
// its outcome is removed; or being told its result, which is waited for.
void TProbeEngine::cancelProbe(Ticket ticket)
{
    std::unique_lock lock(FLock);
    if (Probe *probe = find(ticket)) {
        release(*probe); // its send and deadlines are passed over when their time comes
        return;
    }
    std::erase_if(FDone, [ticket](const Done &done) { return done.ticket == ticket; });
    // A sink on another thread may be handing its result on right now.
    if (std::this_thread::get_id() != FHomeThread)
        FDelivered.wait(lock, [&] { return FDelivering != ticket; });
}

TProbeEngine::Probe *TProbeEngine::find(Ticket ticket)
{
    return const_cast<Probe *>(std::as_const(*this).find(ticket));
}

const TProbeEngine::Probe *TProbeEngine::find(Ticket ticket) const
{
    // Ticket 0 wraps to the largest 32-bit number, which is beyond the slots and so finds nothing.
    const quint32 slot = quint32(ticket) - 1;
    if (slot >= FSlots.size())
        return nullptr;
    const Probe &probe = FSlots[slot];
    return probe.live && probe.generation == quint32(ticket >> 32) ? &probe : nullptr;
}

// Slot 3 in generation 2 gives 0x200000004: the generation in the upper half, slot + 1 in the
// lower. The probe must be an element of FSlots, since its position is worked out from its
// address.
IcmpLayer::Ticket TProbeEngine::ticketOf(const Probe &probe) const
{
    return quint64(probe.generation) << 32 | quint32(&probe - FSlots.data() + 1);
}

// Queue entries for the probe are left where they are; find() no longer accepts their ticket. The
// sink is forgotten here, so finish() copies it out first.
void TProbeEngine::release(Probe &probe)
{
    stopWaiting(probe);
    probe.live = false;
    probe.sink = nullptr;
    --FLive;
    FFreeSlots.push_back(quint32(&probe - FSlots.data()));
}

// Once the sequence number is given back, a late reply to this request finds nothing, even if the
// probe has sent another since.
void TProbeEngine::stopWaiting(Probe &probe)
{
    if (probe.waiting) {
        FBySequence[probe.sequence] = 0;
        probe.waiting = false;
    }
}

// The sequence number leads to the slot; identifier and address must agree as well, so a reply
// from another host, or to an older request with the same number, is passed over.
TProbeEngine::Probe *TProbeEngine::waitingFor(quint32 address, quint16 ident, quint16 sequence)
{
    const quint32 slotPlusOne = FBySequence[sequence];
    if (slotPlusOne == 0)
        return nullptr;
    Probe &probe = FSlots[slotPlusOne - 1];
    if (!probe.live || !probe.waiting || probe.sequence != sequence || probe.ident != ident ||
        probe.address != address)
        return nullptr;
    return &probe;
}

// On any other thread this does nothing. Before the first start FHomeThread is an empty id, which
// equals no running thread's.
void TProbeEngine::collect()
{
    if (std::this_thread::get_id() == FHomeThread)
        deliver();
}

void TProbeEngine::sendRequest(Probe &probe, qint64 nowNs)
{
    // A sequence number that no waiting request holds; with all of them in use the request waits.
    quint16 sequence = 0;
    quint32 number = 0;
    bool found = false;
    // 65536 steps visit each sequence number once, whatever number the search starts from.
    for (int tries = 0; tries < 0x10000 && !found; ++tries) {
        number = FNextRequest++;
        sequence = quint16(number);
        found = FBySequence[sequence] == 0;
    }
    if (!found) {
        // No attempt is used up: the entry carries the present attempt, and when it falls due
        // requestFailed() sees attempts left and comes back here.
        FDeadlines.push({nowNs + NoSequenceWaitNs, ticketOf(probe), probe.attempt});
        armAt(nowNs + NoSequenceWaitNs);
        return;
    }
    // Counted before the send, so a send that fails uses up an attempt too, and deadlines of
    // earlier requests become stale.
    --probe.attemptsLeft;
    ++probe.attempt;
    // In raw mode the upper half of the number varies the identifier: request 0x00010005 has
    // sequence 5 and identifier FIdent ^ 1, so it differs from request 0x00000005.
    const quint16 ident = FMode == IcmpMode::Datagram ? FIdent : quint16(FIdent ^ quint16(number >> 16));

    EchoHeader request{EchoRequest, 0, 0, htons(ident), htons(sequence)};
    if (FMode == IcmpMode::Raw) // the kernel fills it in for a datagram socket
        request.checksum = internetChecksum(&request, sizeof request);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = probe.address;
    const ssize_t sent = ::sendto(FSocket, &request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr *>(&target), sizeof target);
    const Ticket ticket = ticketOf(probe);
    if (sent != EchoHeaderSize) { // the request failed: its outcome is due now
        // Queued instead of retried on the spot, so repeated failures do not recurse and
        // startProbeAt() can return its ticket before there is a result.
        FDeadlines.push({nowNs, ticket, probe.attempt});
        armAt(nowNs);
        return;
    }
    probe.ident = ident;
    probe.sequence = sequence;
    probe.waiting = true;
    // Entering it after the send loses no quick reply: whoever reads replies needs FLock, which is
    // held here.
    FBySequence[sequence] = quint32(&probe - FSlots.data() + 1);
    // Widened before multiplying: 30000 ms are 30,000,000,000 ns, too many for 32 bits.
    const qint64 due = nowNs + qint64(probe.timeoutMs) * 1000000;
    FDeadlines.push({due, ticket, probe.attempt});
    armAt(due);
}

// The common end of a request that timed out, was reported undeliverable, could not be sent or
// found no sequence number. The retry goes out at once.
void TProbeEngine::requestFailed(Probe &probe, qint64 nowNs)
{
    stopWaiting(probe);
    if (probe.attemptsLeft > 0)
        sendRequest(probe, nowNs);
    else
        finish(probe, false);
}

void TProbeEngine::finish(Probe &probe, bool answered)
{
    const bool paced = probe.sendAtNs != 0;
    if (probe.sink) {
        // Set by the first outcome of a batch, so that later ones do not push the hand-over back.
        if (FDone.empty())
            FDoneSinceNs = TDeadlineTimer::nowNs();
        FDone.push_back({ticketOf(probe), probe.sink, answered});
        FUrgent = FUrgent || !paced;
    }
    // Comes last: from here on the slot may be given to another probe.
    release(probe);
}

void TProbeEngine::armAt(qint64 dueNs)
{
    if (FServing) // the wake-up's end sets the timer
        return;
    // Moves the timer forward but not back. An earlier wake-up than needed does no harm, as
    // service() then works out the next one.
    if (FArmedNs == 0 || dueNs < FArmedNs) {
        // The absolute time is split for the timer: 2,500,000,000 ns become 2 s and 500,000,000
        // ns.
        const qint64 at = std::max<qint64>(dueNs, 1); // zero would disarm
        itimerspec when{};
        when.it_value.tv_sec = time_t(at / 1000000000);
        when.it_value.tv_nsec = long(at % 1000000000);
        ::timerfd_settime(FTimer, TFD_TIMER_ABSTIME, &when, nullptr);
        FArmedNs = at;
    }
}

// A deadline is stale once its probe has ended or has sent another request since.
bool TProbeEngine::liveDeadline(const Due &due) const
{
    const Probe *probe = find(due.ticket);
    return probe && probe->attempt == due.attempt;
}

bool TProbeEngine::liveSend(const Due &due) const
{
    const Probe *probe = find(due.ticket);
    return probe && probe->attempt == 0;
}

// ---- serving

bool TProbeEngine::service(bool socketWoke)
{
    // Retries and sends below call armAt() many times; with this set they leave the timer alone,
    // and it is set once at the end.
    FServing = true;
    qint64 now = TDeadlineTimer::nowNs();
    // Replies that came in time count before a timeout is served; otherwise the read after the
    // send takes them along with the new one.
    if (socketWoke || FWatchFailed || (!FDeadlines.empty() && FDeadlines.top().atNs <= now))
        readReplies(socketWoke);
    serveDeadlines(now);
    if (!FSends.empty() && FSends.top().atNs <= now) {
        sendDue(now);
        readReplies(false); // a near host answers within the send
    }
    FServing = false;

    // Deadlines of answered or cancelled probes stay behind; drop those in front, so that the
    // timer only wakes for a request still waiting.
    while (!FDeadlines.empty() && !liveDeadline(FDeadlines.top()))
        FDeadlines.pop();
    while (!FSends.empty() && !liveSend(FSends.top()))
        FSends.pop();
    // Read again because reading and sending took time, and the choices below compare against the
    // present.
    now = TDeadlineTimer::nowNs();
    // While paced requests follow one another, their wake-ups read the replies.
    const bool watch = FSends.empty() || FSends.top().atNs - now > BurstGapNs;
    // With the next request 10 ms away the socket is left unwatched; with 50 ms to go, or none
    // queued, it is watched.
    watchSocket(watch);

    qint64 next = std::numeric_limits<qint64>::max();
    if (!FSends.empty())
        next = FSends.top().atNs;
    if (FWatchFailed && FLive > 0) // the socket could not be watched: look shortly
        next = std::min(next, now + BurstGapNs);
    if (!FDeadlines.empty())
        next = std::min(next, FDeadlines.lastUpTo(FDeadlines.top().atNs + TimeoutSlackNs,
                                                  [this](const Due &due) { return liveDeadline(due); }));
    bool handOver = false;
    if (const qint64 at = handOverAt(); at != 0) {
        if (at <= now)
            handOver = true;
        else
            next = std::min(next, at);
    }
    // Forgetting the old setting makes armAt() set the timer even for a later time. Setting it
    // also clears an expiry, which is why nobody reads the timer descriptor; an expiry left
    // standing would wake the loop over and over.
    FArmedNs = 0;
    if (next == std::numeric_limits<qint64>::max()) {
        const itimerspec off{}; // also resets an expiry
        ::timerfd_settime(FTimer, TFD_TIMER_ABSTIME, &off, nullptr);
    } else {
        armAt(next);
    }
    return handOver;
}

qint64 TProbeEngine::handOverAt() const
{
    // While a posted hand-over has not been taken up, no second one is asked for; deliver() will
    // empty the whole list anyway.
    if (FDone.empty() || FHandOverPosted)
        return 0;
    if (FUrgent || FLive == 0) // a probe started for now, or nothing else under way
        return FDoneSinceNs;
    // While a check paces its requests it collects the outcomes itself, as often.
    return FDoneSinceNs + (FSends.empty() ? HandOverNs : 2 * HandOverNs);
}

// Uses the notifier where there is one, otherwise the epoll set.
void TProbeEngine::watchSocket(bool on)
{
    if (on == FSocketWatched)
        return;
    if (FSocketWatch) {
        FSocketWatch->setEnabled(on);
        FSocketWatched = on;
        return;
    }
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.fd = FSocket;
    // An interest that cannot be added leaves the socket unwatched: service() then reads it on a
    // short timer instead.
    const bool done = ::epoll_ctl(FPoll, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, FSocket, &interest) == 0;
    FWatchFailed = on && !done;
    // A failed addition is not recorded as watched, so the next wake-up tries again.
    if (done || !on)
        FSocketWatched = on;
}

void TProbeEngine::readReplies(bool woken)
{
    struct alignas(8) Packet {
        quint8 bytes[192]; // replies to our requests have 8 bytes of ICMP, 28 with the IP header
    };
    Packet packets[ReceiveBatch];
    sockaddr_in sources[ReceiveBatch];
    iovec vectors[ReceiveBatch];
    mmsghdr messages[ReceiveBatch];
    for (int i = 0; i < ReceiveBatch; ++i) {
        vectors[i] = {packets[i].bytes, sizeof packets[i].bytes};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &sources[i];
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int errors = 0;
    // The kernel overwrites address lengths and flags, so these are set again for each entry used
    // by the previous read.
    int used = ReceiveBatch; // entries the kernel may have written to
    for (bool first = true;; first = false) {
        for (int i = 0; i < used; ++i) {
            messages[i].msg_hdr.msg_namelen = sizeof sources[i];
            messages[i].msg_hdr.msg_flags = 0;
        }
        used = 0;
        const int n = ::recvmmsg(FSocket, messages, ReceiveBatch, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            // An ICMP error reported on the socket shows as one failed read, or as a wake-up
            // with nothing to read; the reports wait in the error queue.
            const bool nothing = error == EAGAIN || error == EWOULDBLOCK;
            if (FMode == IcmpMode::Datagram && (!nothing || (first && woken)))
                readErrors();
            // Bounds the work under the lock: the ninth failed read that is not "nothing there"
            // ends this pass.
            if (nothing || ++errors > 8)
                return;
            continue;
        }
        used = n;
        for (int i = 0; i < n; ++i) {
            const quint8 *icmp = packets[i].bytes;
            size_t size = messages[i].msg_len;
            // Longer than the buffer, so not a reply to a request of ours, which carries no data.
            if (messages[i].msg_hdr.msg_flags & MSG_TRUNC)
                continue;
            if (FMode == IcmpMode::Raw) { // the IP header comes first; nobody checked the checksum
                if (size < 20)
                    continue;
                // The low four bits give the header length in 4-byte words: 0x45 means 5 words, 20
                // bytes. Options make it longer, hence the second check.
                const size_t headerSize = size_t(icmp[0] & 0x0F) * 4;
                if (headerSize < 20 || size < headerSize + EchoHeaderSize)
                    continue;
                icmp += headerSize;
                size -= headerSize;
                if (internetChecksum(icmp, size) != 0)
                    continue;
            }
            if (size < EchoHeaderSize)
                continue;
            EchoHeader reply;
            std::memcpy(&reply, icmp, sizeof reply);
            if (reply.type != EchoReply || reply.code != 0)
                continue;
            if (Probe *probe = waitingFor(sources[i].sin_addr.s_addr, ntohs(reply.ident), ntohs(reply.sequence)))
                finish(*probe, true);
        }
        // A batch that is not full means the socket has been emptied, which saves a read that
        // would return nothing.
        if (n < ReceiveBatch)
            return;
    }
}

// Empties the socket's error queue. A matching report ends that request early: the next attempt
// goes out at once, or the probe ends unanswered.
void TProbeEngine::readErrors()
{
    const qint64 now = TDeadlineTimer::nowNs();
    for (;;) {
        // For a read from the error queue the data is that of the packet that failed and the name
        // is where it was sent, not who reported it.
        EchoHeader original{};
        sockaddr_in target{};
        iovec vector{&original, sizeof original};
        alignas(cmsghdr) char control[256];
        msghdr message{};
        message.msg_name = &target;
        message.msg_namelen = sizeof target;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t size = ::recvmsg(FSocket, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bool fromNetwork = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) {
                sock_extended_err error;
                std::memcpy(&error, CMSG_DATA(c), sizeof error);
                // Errors raised by this machine itself have another origin and are passed over;
                // the deadline then ends the request.
                fromNetwork = error.ee_origin == SO_EE_ORIGIN_ICMP;
            }
        }
        // The report carries the start of our request: the target, identifier and sequence.
        if (!fromNetwork || size < EchoHeaderSize || original.type != EchoRequest)
            continue;
        if (Probe *probe = waitingFor(target.sin_addr.s_addr, ntohs(original.ident), ntohs(original.sequence)))
            requestFailed(*probe, now);
    }
}

void TProbeEngine::serveDeadlines(qint64 nowNs)
{
    while (!FDeadlines.empty() && FDeadlines.top().atNs <= nowNs) {
        // Copied before pop(), as top() returns a reference into the queue. requestFailed() may
        // add entries due at nowNs, which this same loop serves: with a timeout of 0 and two
        // attempts both end in one pass. It comes to an end because every request sent uses up an
        // attempt.
        const Due due = FDeadlines.top();
        FDeadlines.pop();
        Probe *probe = find(due.ticket);
        if (probe && probe->attempt == due.attempt)
            requestFailed(*probe, nowNs);
    }
}

// Sends all paced requests whose moment has come, so a late wake-up catches up in one go. Entries
// of cancelled probes are skipped.
void TProbeEngine::sendDue(qint64 nowNs)
{
    while (!FSends.empty() && FSends.top().atNs <= nowNs) {
        const Due due = FSends.top();
        FSends.pop();
        Probe *probe = find(due.ticket);
        if (!probe || probe->attempt != 0)
            continue;
        if (FSendObserver)
            FSendObserver(nowNs - due.atNs);
        sendRequest(*probe, nowNs);
    }
}

void TProbeEngine::run()
{
    epoll_event events[4];
    for (;;) {
        const int n = ::epoll_wait(FPoll, events, 4, -1);
        if (n < 0 && errno != EINTR)
            return;
        // Stays false for a wake-up by the timer or a signal; service() then decides by itself
        // whether to read replies.
        bool socketWoke = false;
        for (int i = 0; i < n; ++i)
            socketWoke = socketWoke || events[i].data.fd == FSocket;
        bool handOver;
        {
            std::lock_guard lock(FLock);
            // The eventfd is not read: it is written just for stopping, and this return follows.
            if (FStopping)
                return;
            handOver = service(socketWoke);
            // Set before the event is posted and under the lock; set afterwards, it could undo the
            // reset in a deliver() that had already run and hold back later hand-overs.
            if (handOver)
                FHandOverPosted = true;
        }
        if (handOver)
            QCoreApplication::postEvent(FHome.get(), new QEvent(handOverEventType()));
    }
}

void TProbeEngine::serveInline(bool socketWoke)
{
    bool handOver;
    {
        std::lock_guard lock(FLock);
        if (!FRunning)
            return;
        handOver = service(socketWoke);
    }
    // The notifiers belong to the home thread, so the sinks can be told directly, without an
    // event.
    if (handOver)
        deliver();
}

void TProbeEngine::deliver()
{
    // One at a time without the lock: a sink may start and end probes and run an event loop
    // that comes back here.
    std::unique_lock lock(FLock);
    // Cleared first, so that outcomes finishing while a sink runs can ask for a new hand-over.
    FHandOverPosted = false;
    while (!FDone.empty()) {
        // Copied and removed before the lock is let go, so a nested deliver() goes on with the
        // next outcome and does not tell this one twice.
        const Done done = FDone.front();
        FDone.pop_front();
        // A nested call puts back the ticket of the delivery it interrupted.
        const Ticket outer = FDelivering;
        FDelivering = done.ticket;
        lock.unlock();
        done.sink->echoFinished(done.answered);
        lock.lock();
        FDelivering = outer;
        FDelivered.notify_all();
    }
    FUrgent = false; // what it was set for has been told
}

// The mode given here has no effect, because the engine chooses for itself. Creating it opens
// nothing yet.
IcmpLayer &systemIcmp()
{
    // Never destroyed: probes may still be released while the program exits.
    static TProbeEngine *const engine = new TProbeEngine(IcmpMode::Unavailable, true);
    return *engine;
}

// Stays with the given mode, without falling back to the other socket type. IcmpMode::Unavailable
// gives a layer that cannot start: startProbeAt() returns 0 and permitted() false.
std::unique_ptr<IcmpLayer> createLinuxIcmp(IcmpMode mode)
{
    return std::make_unique<TProbeEngine>(mode, false);
}

} // namespace hv::monitor
