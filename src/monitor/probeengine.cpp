#include "monitor/probeengine.h"

#include "monitor/deadlinetimer.h"

#include <QRandomGenerator>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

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

struct EchoHeader {
    quint8 type;
    quint8 code;
    quint16 checksum;
    quint16 ident;    // network order
    quint16 sequence; // network order
};
static_assert(sizeof(EchoHeader) == EchoHeaderSize);

quint16 internetChecksum(const void *data, size_t size)
{
    const auto *bytes = static_cast<const quint8 *>(data);
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(bytes[i]) << 8 | bytes[i + 1];
    if (size & 1)
        sum += quint32(bytes[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(quint16(~sum));
}

quint64 wireKey(quint32 address, quint16 ident, quint16 sequence)
{
    return quint64(address) << 32 | quint32(ident) << 16 | sequence;
}

QString failure(const char *what, int error)
{
    return QStringLiteral("핑을 보낼 수 없어 모든 주소가 응답 없음으로 기록됩니다: %1 (%2).")
        .arg(QString::fromUtf8(what), QString::fromLocal8Bit(std::strerror(error)));
}

bool permissionDenied(int error)
{
    return error == EACCES || error == EPERM || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT;
}

} // namespace

TProbeEngine::TProbeEngine(IcmpMode mode, bool choose) : FWantedMode(mode), FChoose(choose) {}

TProbeEngine::~TProbeEngine()
{
    std::lock_guard lock(FLock);
    FStopping = true;
    FProbes.clear();
    FWaiting.clear();
    FDone.clear();
    closeDescriptors();
}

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

bool TProbeEngine::ensureStarted()
{
    if (FRunning)
        return true;
    if (FStopping)
        return false;
    QString why;
    if (!open(why)) {
        closeDescriptors();
        FReason = why;
        return false;
    }
    FSocketWatch = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Read);
    QObject::connect(FSocketWatch.get(), &QSocketNotifier::activated, [this] {
        readReplies();
        resendDue();
        deliver();
    });
    FTimerWatch = std::make_unique<QSocketNotifier>(FTimer, QSocketNotifier::Read);
    QObject::connect(FTimerWatch.get(), &QSocketNotifier::activated, [this] {
        // No read of the expiry: expire() sets the timer anew, which resets it.
        // Replies that came in time but wait unread (the event loop was busy) count first.
        readReplies(false);
        expire();
        deliver();
    });
    FThread = std::this_thread::get_id();
    FRunning = true;
    FReason.clear();
    return true;
}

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
        deniedOnly = deniedOnly && permissionDenied(error);
    }
    if (FSocket < 0) {
        why = deniedOnly ? icmpPermissionHint() : failure("ICMP 소켓을 열 수 없습니다", error);
        return false;
    }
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
        FIdent = ntohs(local.sin_port);
        // Unreachable and similar reports end a request before its timeout.
        const int on = 1;
        ::setsockopt(FSocket, SOL_IP, IP_RECVERR, &on, sizeof on);
    } else {
        icmp_filter onlyReplies{~(1U << EchoReply)};
        ::setsockopt(FSocket, SOL_RAW, ICMP_FILTER, &onlyReplies, sizeof onlyReplies);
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
    return true;
}

void TProbeEngine::closeDescriptors()
{
    FSocketWatch.reset();
    FTimerWatch.reset();
    for (int *fd : {&FSocket, &FTimer}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

IcmpLayer::Ticket TProbeEngine::startProbe(quint32 address, int timeoutMs, int attempts, EchoSink *sink)
{
    std::lock_guard lock(FLock);
    if (!ensureStarted())
        return 0;
    const Ticket ticket = ++FNextTicket;
    const bool sendable = address != INADDR_NONE && attempts > 0;
    const auto [it, inserted] = FProbes.emplace(
        ticket, Probe{sink, NoRequest, address, std::max(timeoutMs, 0), quint16(sendable ? attempts : 0), 0});
    if (sendable)
        sendRequest(ticket, it->second);
    else // no request can be made: the result is "no answer", delivered like any other
        schedule(ticket, 0, TDeadlineTimer::nowNs());
    if (!FLenient.empty() && FLenient.top().dueNs <= TDeadlineTimer::nowNs()) {
        serve(FLenient, TDeadlineTimer::nowNs());
        rearm();
    }
    return ticket;
}

void TProbeEngine::resendDue()
{
    std::lock_guard lock(FLock);
    if (FRunning && !FLenient.empty() && FLenient.top().dueNs <= TDeadlineTimer::nowNs()) {
        serve(FLenient, TDeadlineTimer::nowNs());
        rearm();
    }
}

void TProbeEngine::cancelProbe(Ticket ticket)
{
    std::unique_lock lock(FLock);
    const auto it = FProbes.find(ticket);
    if (it != FProbes.end()) {
        if (it->second.request != NoRequest)
            FWaiting.erase(it->second.request);
        FProbes.erase(it);
        return;
    }
    std::erase_if(FDone, [ticket](const Done &done) { return done.ticket == ticket; });
    // A sink on another thread may be handing its result on right now.
    if (std::this_thread::get_id() != FThread)
        FDelivered.wait(lock, [&] { return FDelivering != ticket; });
}

void TProbeEngine::sendRequest(Ticket ticket, Probe &probe)
{
    --probe.attemptsLeft;
    ++probe.attempt;
    // The key must be free: the same address may have an earlier request still waiting.
    quint16 ident, sequence;
    quint64 key;
    do {
        const quint32 number = FNextRequest++;
        sequence = quint16(number);
        ident = FMode == IcmpMode::Datagram ? FIdent : quint16(FIdent ^ quint16(number >> 16));
        key = wireKey(probe.address, ident, sequence);
    } while (FWaiting.count(key));

    EchoHeader request{EchoRequest, 0, 0, htons(ident), htons(sequence)};
    if (FMode == IcmpMode::Raw) // the kernel fills it in for a datagram socket
        request.checksum = internetChecksum(&request, sizeof request);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = probe.address;
    const ssize_t sent = ::sendto(FSocket, &request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr *>(&target), sizeof target);
    if (sent != EchoHeaderSize) { // the request failed: its outcome is due now
        schedule(ticket, probe.attempt, TDeadlineTimer::nowNs());
        return;
    }
    FWaiting.emplace(key, ticket);
    probe.request = key;
    schedule(ticket, probe.attempt, TDeadlineTimer::nowNs() + qint64(probe.timeoutMs) * 1000000,
             probe.attemptsLeft > 0);
}

void TProbeEngine::requestFailed(ProbeMap::iterator it)
{
    Probe &probe = it->second;
    if (probe.request != NoRequest) {
        FWaiting.erase(probe.request);
        probe.request = NoRequest;
    }
    if (probe.attemptsLeft > 0)
        sendRequest(it->first, probe);
    else
        finish(it, false);
}

void TProbeEngine::finish(ProbeMap::iterator it, bool answered)
{
    if (it->second.request != NoRequest)
        FWaiting.erase(it->second.request);
    if (it->second.sink)
        FDone.push_back({it->first, it->second.sink, answered});
    FProbes.erase(it);
}

void TProbeEngine::deliver()
{
    // One at a time without the lock: a sink may start and end probes and run an event loop
    // that comes back here.
    std::unique_lock lock(FLock);
    while (!FDone.empty()) {
        const Done done = FDone.front();
        FDone.pop_front();
        const Ticket outer = FDelivering;
        FDelivering = done.ticket;
        lock.unlock();
        done.sink->echoFinished(done.answered);
        lock.lock();
        FDelivering = outer;
        FDelivered.notify_all();
    }
}

void TProbeEngine::schedule(Ticket ticket, quint16 attempt, qint64 dueNs, bool lenient)
{
    (lenient ? FLenient : FPrompt).push({dueNs, ticket, attempt});
    armAt(lenient ? dueNs + ResendSlackNs : dueNs);
}

void TProbeEngine::armAt(qint64 dueNs)
{
    if (FArmedNs == 0 || dueNs < FArmedNs) {
        const qint64 at = std::max<qint64>(dueNs, 1); // zero would disarm
        itimerspec when{};
        when.it_value.tv_sec = time_t(at / 1000000000);
        when.it_value.tv_nsec = long(at % 1000000000);
        ::timerfd_settime(FTimer, TFD_TIMER_ABSTIME, &when, nullptr);
        FArmedNs = at;
    }
}

bool TProbeEngine::live(const Deadline &deadline) const
{
    const auto it = FProbes.find(deadline.ticket);
    return it != FProbes.end() && it->second.attempt == deadline.attempt;
}

void TProbeEngine::rearm()
{
    // Deadlines of answered or cancelled probes stay behind; drop those in front, so that the
    // timer only wakes for a request still waiting.
    for (DeadlineQueue *queue : {&FPrompt, &FLenient})
        while (!queue->empty() && !live(queue->top()))
            queue->pop();
    FArmedNs = 0;
    if (FPrompt.empty() && FLenient.empty()) {
        const itimerspec off{};
        ::timerfd_settime(FTimer, TFD_TIMER_ABSTIME, &off, nullptr);
        return;
    }
    qint64 next = FPrompt.empty() ? std::numeric_limits<qint64>::max() : FPrompt.top().dueNs;
    if (!FLenient.empty())
        next = std::min(next, FLenient.top().dueNs + ResendSlackNs);
    armAt(next);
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
            if (nothing || ++errors > 8)
                return;
            continue;
        }
        used = n;
        std::lock_guard lock(FLock);
        for (int i = 0; i < n; ++i) {
            const quint8 *icmp = packets[i].bytes;
            size_t size = messages[i].msg_len;
            if (messages[i].msg_hdr.msg_flags & MSG_TRUNC)
                continue;
            if (FMode == IcmpMode::Raw) { // the IP header comes first; nobody checked the checksum
                if (size < 20)
                    continue;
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
            const auto waiting =
                FWaiting.find(wireKey(sources[i].sin_addr.s_addr, ntohs(reply.ident), ntohs(reply.sequence)));
            if (waiting == FWaiting.end())
                continue;
            const auto probe = FProbes.find(waiting->second);
            FWaiting.erase(waiting);
            if (probe != FProbes.end()) {
                probe->second.request = NoRequest;
                finish(probe, true);
            }
        }
        if (n < ReceiveBatch)
            return;
    }
}

void TProbeEngine::readErrors()
{
    for (;;) {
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
                fromNetwork = error.ee_origin == SO_EE_ORIGIN_ICMP;
            }
        }
        // The report carries the start of our request: the target, identifier and sequence.
        if (!fromNetwork || size < EchoHeaderSize || original.type != EchoRequest)
            continue;
        std::lock_guard lock(FLock);
        const auto waiting =
            FWaiting.find(wireKey(target.sin_addr.s_addr, ntohs(original.ident), ntohs(original.sequence)));
        if (waiting == FWaiting.end())
            continue;
        const auto probe = FProbes.find(waiting->second);
        if (probe != FProbes.end())
            requestFailed(probe);
        else
            FWaiting.erase(waiting);
    }
}

void TProbeEngine::serve(DeadlineQueue &queue, qint64 nowNs)
{
    while (!queue.empty() && queue.top().dueNs <= nowNs) {
        const Deadline due = queue.top();
        queue.pop();
        if (live(due))
            requestFailed(FProbes.find(due.ticket));
    }
}

void TProbeEngine::expire()
{
    std::lock_guard lock(FLock);
    const qint64 now = TDeadlineTimer::nowNs();
    // Resends first: one whose request cannot go out is due at once, and is served right after.
    serve(FLenient, now);
    serve(FPrompt, now);
    rearm();
}

IcmpLayer &systemIcmp()
{
    // Never destroyed: probes may still be released while the program exits.
    static TProbeEngine *const engine = new TProbeEngine(IcmpMode::Unavailable, true);
    return *engine;
}

std::unique_ptr<IcmpLayer> createLinuxIcmp(IcmpMode mode)
{
    return std::make_unique<TProbeEngine>(mode, false);
}

} // namespace hv::monitor
