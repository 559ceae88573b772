// `hostvigil --check` as the timer runs it: the real program, without a display, over the demo
// network (62 loopback addresses that answer), in a network namespace of the bench's own so
// that every echo request and reply on its loopback can be seen with the kernel's timestamps.
//
//   BM_CommandCheck   per run: from the start of the process to its first echo request
//                     (start-up: settings, model, year table, lock, ICMP), and from the last
//                     echo reply to the end of the process (completion: day and year files,
//                     the printed figures, exit).
//
// Runs as root (the namespace). The program is the built one; a scratch program folder beside
// it gets a link to it and the demo settings, and a fresh runtime folder holds the lock.

#include "netns.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <thread>
#include <vector>

// Starts the built program once per iteration and takes the wall time on both sides, while a
// second thread reads the ICMP packets on the loopback. main enters the namespace first and leaves
// any failure in GWhyNot, which BM_CommandCheck looks at before it does anything else. The watch
// is opened once, then started before each child and stopped after the child has ended. Its
// figures are read only after stop() has joined the thread. The times of all runs are collected,
// and the counters give their medians and maxima.
extern char **environ;

namespace {

// Empty when the namespace was entered, otherwise the reason, which becomes the benchmark's skip
// message.
QString GWhyNot;

// The realtime clock, because the kernel stamps packets with it too; times from a monotonic clock
// could not be subtracted from those stamps.
qint64 realtimeNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Echo requests and replies on the namespace's loopback (each seen once), with the kernel's times.
class LoopbackWatch {
public:
    // Returns false at the first step that fails. A socket already made stays in FSocket, and the
    // destructor closes it.
    bool open()
    {
        // SOCK_DGRAM strips the link-layer header, so a packet begins with its IP header, as run()
        // expects. Asking for IPv4 rather than ETH_P_ALL leaves out the outgoing copy of each
        // loopback packet.
        FSocket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (FSocket < 0)
            return false;
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = int(::if_nametoindex("lo"));
        const int on = 1;
        // 20,000 µs: recvmsg gives up after 20 ms of silence, so that run() gets to look at FStop.
        // Without the limit, stop() could wait forever on a quiet loopback.
        timeval wait{0, 20000};
        return ::bind(FSocket, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0 &&
               ::setsockopt(FSocket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
               ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
    }
    ~LoopbackWatch()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    // Resets the figures before the thread exists, so they need no lock. Each start() needs a
    // stop() before the next one, as assigning to a running std::thread ends the process.
    void start()
    {
        FFirstRequestNs = 0;
        FLastReplyNs = 0;
        FRequests = FReplies = 0;
        FStop = false;
        FThread = std::thread([this] { run(); });
    }
    void stop()
    {
        FStop = true;
        FThread.join();
    }
    qint64 firstRequestNs() const { return FFirstRequestNs; }
    qint64 lastReplyNs() const { return FLastReplyNs; }
    int requests() const { return FRequests; }
    int replies() const { return FReplies; }

private:
    void run()
    {
        unsigned char packet[2048];
        char control[256];
        while (!FStop) {
            sockaddr_ll from{};
            iovec data{packet, sizeof packet};
            // Built again for every packet, since recvmsg overwrites the name and control lengths
            // with what it actually filled in.
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(FSocket, &message, 0);
            // A timeout returns -1. The cast keeps the comparison signed; against an unsigned 28
            // the -1 would become a huge number and pass.
            if (size < int(sizeof(iphdr) + 8))
                continue;
            const auto *ip = reinterpret_cast<const iphdr *>(packet);
            // ihl counts 32-bit words: 5 means a 20-byte IP header, so with the 8 bytes of the
            // ICMP header at least 28 must have arrived.
            if (ip->protocol != IPPROTO_ICMP || size < ip->ihl * 4 + 8)
                continue;
            // Used only if the message carries no kernel timestamp; otherwise the loop below
            // replaces it.
            qint64 at = realtimeNs();
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    const auto *ts = reinterpret_cast<const timespec *>(CMSG_DATA(c));
                    at = qint64(ts->tv_sec) * 1000000000 + ts->tv_nsec;
                }
            const unsigned char type = packet[ip->ihl * 4];
            if (type == ICMP_ECHO) {
                if (FRequests++ == 0)
                    FFirstRequestNs = at;
            } else if (type == ICMP_ECHOREPLY) {
                ++FReplies;
                // The maximum, so a reply read late with an earlier stamp does not move the time
                // back.
                FLastReplyNs = std::max(FLastReplyNs, at);
            }
        }
    }

    int FSocket = -1;
    std::thread FThread;
    // Atomic because stop() sets it while run() is reading it. The figures below are plain fields,
    // as they are read after the join.
    std::atomic<bool> FStop{false};
    qint64 FFirstRequestNs = 0;
    qint64 FLastReplyNs = 0;
    int FRequests = 0;
    int FReplies = 0;
};

// Sorts its own copy. With an even count it takes the upper of the two middle values: for ten
// runs, the sixth smallest. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_CommandCheck(benchmark::State &state)
{
    if (!GWhyNot.isEmpty()) {
        state.SkipWithError(qPrintable(GWhyNot));
        return;
    }
    QTemporaryDir folder(QStringLiteral(HOSTVIGIL_BENCH_SCRATCH "/bench-program-XXXXXX"));
    QTemporaryDir runtime;
    const QString program = folder.filePath(QStringLiteral("hostvigil"));
    // A hard link has a real path in the scratch folder, whereas a symbolic link would resolve
    // back to the build's own. It cannot cross file systems, so a copy is the second choice.
    if (::link(HOSTVIGIL_EXE, QFile::encodeName(program).constData()) != 0 &&
        !QFile::copy(QStringLiteral(HOSTVIGIL_EXE), program)) {
        state.SkipWithError("cannot place the program in a scratch folder");
        return;
    }
    QFile::copy(QStringLiteral(HOSTVIGIL_DEMO_INI), folder.filePath(QStringLiteral("hostvigil.ini")));
    LoopbackWatch watch;
    if (!watch.open()) {
        state.SkipWithError("cannot watch the loopback");
        return;
    }
    const QByteArray programPath = QFile::encodeName(program);
    // The environment list keeps a bare pointer into this array, so it has to live as long as the
    // runs do.
    const QByteArray runtimeVariable = "XDG_RUNTIME_DIR=" + QFile::encodeName(runtime.path());
    std::vector<char *> environment;
    // Takes over the bench's environment without the display variables and without the old runtime
    // folder, which would otherwise appear twice. The compared lengths include the equals sign, so
    // longer names with the same beginning are kept.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
            std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
            environment.push_back(*e);
    environment.push_back(const_cast<char *>(runtimeVariable.constData()));
    environment.push_back(nullptr);

    std::vector<double> firstProbe, afterAnswer, total;
    int requests = 0, replies = 0;
    for (auto _ : state) {
        // The watch runs before the child does, so the first request cannot slip past.
        watch.start();
        char check[] = "--check";
        char *arguments[] = {const_cast<char *>(programPath.constData()), check, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output is discarded; the program's error messages still reach the
        // terminal.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const qint64 startNs = realtimeNs();
        pid_t child = 0;
        if (::posix_spawn(&child, programPath.constData(), &actions, nullptr, arguments, environment.data()) != 0) {
            // The thread has to be joined on this path too: destroying a std::thread that is still
            // joinable ends the process.
            watch.stop();
            state.SkipWithError("cannot start the program");
            return;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Taken before watch.stop(), whose join can last another 20 ms and would count as the
        // program's time.
        const qint64 endNs = realtimeNs();
        posix_spawn_file_actions_destroy(&actions);
        watch.stop();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the check did not end with exit code 0");
            return;
        }
        firstProbe.push_back((watch.firstRequestNs() - startNs) / 1e6);
        afterAnswer.push_back((endNs - watch.lastReplyNs()) / 1e6);
        total.push_back((endNs - startNs) / 1e6);
        // Overwritten by each run, so the counters show the last run's packets and not a sum.
        requests = watch.requests();
        replies = watch.replies();
    }
    state.counters["first_probe_ms"] = median(firstProbe);
    // Dereferencing the maximum needs at least one value. The fixed ten iterations provide it, and
    // a failed run returns before this point.
    state.counters["first_probe_max_ms"] = *std::max_element(firstProbe.begin(), firstProbe.end());
    state.counters["end_after_last_answer_ms"] = median(afterAnswer);
    state.counters["end_after_last_answer_max_ms"] = *std::max_element(afterAnswer.begin(), afterAnswer.end());
    state.counters["whole_run_ms"] = median(total);
    state.counters["requests"] = requests;
    state.counters["replies"] = replies;
}
// Real time, because the work is done in a child process and the bench's own CPU time would hardly
// show it.
BENCHMARK(BM_CommandCheck)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Must come before the packet socket and the children are made, as they belong to the
    // namespace their creator is in at that moment.
    GWhyNot = hv::test::enterOwnNetworkNamespace();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
