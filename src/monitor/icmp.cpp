#include "monitor/icmp.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace hv::monitor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint8 EchoReply = 0;
constexpr quint8 EchoRequest = 8;
constexpr int EchoHeaderSize = 8; // type, code, checksum, identifier, sequence; no data follows
// Room for a burst of replies to thousands of probes in the shared raw socket.
constexpr int RawReceiveBuffer = 4 * 1024 * 1024;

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

sockaddr_in socketAddress(quint32 address)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = address;
    return target;
}

int openIcmpSocket(int type)
{
    return ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// Milliseconds left until deadline, rounded up so a wait never ends before it; 0 once passed.
int remainingMs(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Datagram mode: the kernel fills in the identifier (the socket's port) and the checksum, and
// hands this socket only the replies carrying its identifier.
class DatagramHandle final : public IcmpHandle {
public:
    explicit DatagramHandle(int socket) : FSocket(socket) {}
    ~DatagramHandle() override { ::close(FSocket); }

    bool sendEcho(quint32 address, int timeoutMs) override
    {
        if (address == INADDR_NONE || FAborted.load())
            return false;
        if (address != FConnected && !connectTo(address))
            return false;
        EchoHeader request{EchoRequest, 0, 0, 0, htons(++FSequence)};
        if (::send(FSocket, &request, sizeof request, MSG_NOSIGNAL) != EchoHeaderSize)
            return false;

        // A near host's reply may be queued already, so look before sleeping.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            switch (receiveReply(address, request.sequence)) {
            case Reply::Matched:
                return true;
            case Reply::Failed:
                return false;
            case Reply::Other:
                break;
            }
            const int waitMs = remainingMs(deadline);
            if (waitMs == 0 || FAborted.load())
                return false;
            pollfd wait{FSocket, POLLIN, 0};
            if (::poll(&wait, 1, waitMs) < 0 && errno != EINTR)
                return false;
        }
    }

    void abort() override
    {
        FAborted.store(true);
        ::shutdown(FSocket, SHUT_RDWR); // wakes a poll in sendEcho
    }

private:
    enum class Reply { Matched, Other, Failed };

    bool connectTo(quint32 address)
    {
        const sockaddr_in target = socketAddress(address);
        if (::connect(FSocket, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0)
            return false;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(FSocket, reinterpret_cast<sockaddr *>(&local), &length) != 0)
            return false;
        FIdent = local.sin_port;
        FConnected = address;
        return true;
    }

    // Reads what is queued: a late reply to an earlier request or a stray packet is skipped; an
    // ICMP error reported for the connected target (unreachable) fails the request.
    Reply receiveReply(quint32 address, quint16 sequence)
    {
        for (;;) {
            EchoHeader reply{};
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size = ::recvfrom(FSocket, &reply, sizeof reply, MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr *>(&from), &length);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN || errno == EWOULDBLOCK ? Reply::Other : Reply::Failed;
            }
            if (size == 0) // shut down by abort
                return Reply::Failed;
            if (size >= EchoHeaderSize && reply.type == EchoReply && reply.code == 0 &&
                reply.ident == FIdent && reply.sequence == sequence && from.sin_addr.s_addr == address)
                return Reply::Matched;
        }
    }

    const int FSocket;
    quint32 FConnected = INADDR_NONE;
    quint16 FIdent = 0;
    quint16 FSequence = 0;
    std::atomic<bool> FAborted{false};
};

class RawHandle;

// Raw mode: one raw socket for the whole layer and one receiver thread that hands each echo
// reply to the request waiting for exactly that (source, identifier, sequence). Waiting
// requests cost no descriptor and see no other request's replies.
class RawEngine {
public:
    RawEngine()
    {
        auto *random = QRandomGenerator::global();
        FIdentBase = quint16(random->generate());
        FNextRequest.store(random->generate());
    }

    ~RawEngine()
    {
        if (FReceiver.joinable()) {
            const quint64 one = 1;
            [[maybe_unused]] ssize_t written = ::write(FWake, &one, sizeof one);
            FReceiver.join();
        }
        if (FSocket >= 0)
            ::close(FSocket);
        if (FWake >= 0)
            ::close(FWake);
    }

    // Opens the shared socket and starts the receiver on first use.
    bool open()
    {
        std::lock_guard lock(FOpenLock);
        if (FSocket >= 0)
            return true;
        const int socket = openIcmpSocket(SOCK_RAW);
        if (socket < 0)
            return false;
        icmp_filter onlyReplies{~(1U << EchoReply)};
        ::setsockopt(socket, SOL_RAW, ICMP_FILTER, &onlyReplies, sizeof onlyReplies);
        if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &RawReceiveBuffer, sizeof RawReceiveBuffer) != 0)
            ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &RawReceiveBuffer, sizeof RawReceiveBuffer);
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            ::close(socket);
            return false;
        }
        try {
            FReceiver = std::thread([this, socket, wake] { receive(socket, wake); });
        } catch (...) {
            ::close(socket);
            ::close(wake);
            return false;
        }
        FSocket = socket;
        FWake = wake;
        return true;
    }

    bool sendEcho(RawHandle &handle, quint32 address, int timeoutMs);
    void abort(RawHandle &handle);

private:
    struct Waiter {
        std::condition_variable wake;
        bool answered = false;
    };

    static quint64 key(quint32 address, quint16 ident, quint16 sequence)
    {
        return quint64(address) << 32 | quint32(ident) << 16 | sequence;
    }

    void receive(int socket, int wake)
    {
        pollfd waits[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            if (waits[1].revents)
                return;
            drain(socket);
        }
    }

    // Hands every queued reply to its waiter.
    void drain(int socket)
    {
        alignas(4) quint8 packet[256]; // replies to our requests have 28 bytes
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size = ::recvfrom(socket, packet, sizeof packet, MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr *>(&from), &length);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            dispatch(packet, size_t(size), from.sin_addr.s_addr);
        }
    }

    // packet: the IP datagram as the raw socket gives it.
    void dispatch(const quint8 *packet, size_t size, quint32 source)
    {
        if (size < 20)
            return;
        const size_t headerSize = size_t(packet[0] & 0x0F) * 4;
        if (headerSize < 20 || size < headerSize + EchoHeaderSize)
            return;
        EchoHeader reply;
        std::memcpy(&reply, packet + headerSize, sizeof reply);
        if (reply.type != EchoReply || reply.code != 0 ||
            internetChecksum(packet + headerSize, size - headerSize) != 0)
            return;
        std::lock_guard lock(FLock);
        const auto found = FWaiting.find(key(source, ntohs(reply.ident), ntohs(reply.sequence)));
        if (found == FWaiting.end())
            return;
        found->second->answered = true;
        found->second->wake.notify_one();
        FWaiting.erase(found);
    }

    std::mutex FOpenLock;
    int FSocket = -1;
    int FWake = -1;
    std::thread FReceiver;
    quint16 FIdentBase = 0;
    std::atomic<quint32> FNextRequest{0};

    std::mutex FLock; // guards FWaiting and the RawHandle fields
    std::unordered_map<quint64, Waiter *> FWaiting;
};

class RawHandle final : public IcmpHandle {
public:
    explicit RawHandle(RawEngine &engine) : FEngine(engine) {}
    bool sendEcho(quint32 address, int timeoutMs) override
    {
        return FEngine.sendEcho(*this, address, timeoutMs);
    }
    void abort() override { FEngine.abort(*this); }

private:
    RawEngine &FEngine;
    // Guarded by the engine's lock.
    bool FAborted = false;
    std::condition_variable *FWaiting = nullptr;

    friend class RawEngine;
};

bool RawEngine::sendEcho(RawHandle &handle, quint32 address, int timeoutMs)
{
    if (address == INADDR_NONE)
        return false;
    // Identifier and sequence together number the requests of this layer, so 2^32 requests
    // pass before a key comes round again.
    const quint32 number = FNextRequest.fetch_add(1);
    const quint16 ident = FIdentBase ^ quint16(number >> 16);
    const quint16 sequence = quint16(number);
    const quint64 requestKey = key(address, ident, sequence);

    Waiter waiter;
    {
        std::lock_guard lock(FLock);
        if (handle.FAborted || !FWaiting.emplace(requestKey, &waiter).second)
            return false;
        handle.FWaiting = &waiter.wake;
    }
    EchoHeader request{EchoRequest, 0, 0, htons(ident), htons(sequence)};
    request.checksum = internetChecksum(&request, sizeof request);
    const sockaddr_in target = socketAddress(address);
    const bool sent = ::sendto(FSocket, &request, sizeof request, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr *>(&target), sizeof target) == EchoHeaderSize;

    if (sent) // a near host's reply may be queued already: take it without sleeping
        drain(FSocket);
    std::unique_lock lock(FLock);
    if (sent)
        waiter.wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return waiter.answered || handle.FAborted; });
    if (!waiter.answered)
        FWaiting.erase(requestKey);
    handle.FWaiting = nullptr;
    return waiter.answered;
}

void RawEngine::abort(RawHandle &handle)
{
    std::lock_guard lock(FLock);
    handle.FAborted = true;
    if (handle.FWaiting)
        handle.FWaiting->notify_one();
}

class LinuxIcmp final : public IcmpLayer {
public:
    // choose: pick the mode with probeIcmpMode, and look again while none works.
    LinuxIcmp(IcmpMode mode, bool choose) : FMode(mode), FChoose(choose) {}

    std::unique_ptr<IcmpHandle> createHandle() override
    {
        IcmpMode current = mode();
        if (current == IcmpMode::Datagram) {
            const int socket = openIcmpSocket(SOCK_DGRAM);
            if (socket >= 0)
                return std::make_unique<DatagramHandle>(socket);
            if (!FChoose || (errno != EACCES && errno != EPERM))
                return nullptr;
            // The group range was narrowed while we ran.
            current = probeIcmpMode();
            FMode.store(current);
        }
        if (current == IcmpMode::Raw && FRaw.open())
            return std::make_unique<RawHandle>(FRaw);
        return nullptr;
    }

    bool permitted() override { return mode() != IcmpMode::Unavailable; }

private:
    IcmpMode mode()
    {
        IcmpMode current = FMode.load();
        if (current == IcmpMode::Unavailable && FChoose) {
            current = probeIcmpMode();
            FMode.store(current);
        }
        return current;
    }

    std::atomic<IcmpMode> FMode;
    const bool FChoose;
    RawEngine FRaw;
};

} // namespace

IcmpMode probeIcmpMode()
{
    for (const auto &[type, mode] :
         {std::pair{SOCK_DGRAM, IcmpMode::Datagram}, std::pair{SOCK_RAW, IcmpMode::Raw}}) {
        const int socket = openIcmpSocket(type);
        if (socket >= 0) {
            ::close(socket);
            return mode;
        }
    }
    return IcmpMode::Unavailable;
}

IcmpLayer &systemIcmp()
{
    // Never destroyed: probes and the raw receiver may still run while the program exits.
    static LinuxIcmp *const layer = new LinuxIcmp(probeIcmpMode(), true);
    return *layer;
}

std::unique_ptr<IcmpLayer> createLinuxIcmp(IcmpMode mode)
{
    return std::make_unique<LinuxIcmp>(mode, false);
}

QString icmpPermissionHint()
{
    char executable[4096];
    const ssize_t size = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    const QString program = size > 0 ? QString::fromLocal8Bit(executable, size) : QStringLiteral("hostvigil");
    return QStringLiteral(
               "이 시스템은 ICMP 에코(핑)를 허용하지 않아 모든 주소가 응답 없음으로 기록됩니다. "
               "허용하려면 'sudo sysctl -w net.ipv4.ping_group_range=\"%1 %1\"'로 사용자의 "
               "그룹을 포함시키거나 'sudo setcap cap_net_raw+ep %2'로 CAP_NET_RAW 권한을 주십시오.")
        .arg(::getgid())
        .arg(program);
}

bool raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    rlim_t wanted = limit.rlim_max;
    if (wanted == RLIM_INFINITY) { // the kernel refuses more than fs.nr_open
        std::ifstream nrOpen("/proc/sys/fs/nr_open");
        unsigned long most = 0;
        if (!(nrOpen >> most))
            return false;
        wanted = most;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

quint32 parseIPv4(const QString &dotted)
{
    char text[64];
    if (dotted.size() >= qsizetype(sizeof text))
        return INADDR_NONE;
    for (qsizetype i = 0; i < dotted.size(); ++i) {
        const char16_t ch = dotted.at(i).unicode();
        if (ch == 0 || ch > 0x7F)
            return INADDR_NONE;
        text[i] = char(ch);
    }
    text[dotted.size()] = '\0';
    return ::inet_addr(text);
}

} // namespace hv::monitor
