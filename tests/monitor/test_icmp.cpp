// The Linux ICMP layer and TPingThread on real sockets. Everything runs in a network namespace
// that the test makes for itself, so loopback can be made silent and the echo requests on the
// wire can be counted there; no packet leaves 127.0.0.0/8 of that namespace.

#include "monitor/deadlinetimer.h"
#include "monitor/icmp.h"
#include "monitor/pingthread.h"
#include "netns.h" // before linux/icmp.h: its net/if.h and the kernel's if.h clash the other way round

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <grp.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace hv::monitor;

Q_DECLARE_METATYPE(hv::monitor::IcmpMode)

// QSKIP only leaves the function it stands in.
#define NEED_NAMESPACE()                                                                                     \
    do {                                                                                                     \
        if (!FOwnNamespace)                                                                                  \
            QSKIP(qPrintable(FWhyNot));                                                                      \
    } while (false)

namespace {

constexpr int ShortTimeoutMs = 200;

quint16 checksum(const void *data, size_t size)
{
    const auto *bytes = static_cast<const quint8 *>(data);
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(bytes[i]) << 8 | bytes[i + 1];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(quint16(~sum));
}

// Stands in for hosts on a silent loopback: sees every echo request and sends the echo replies
// that `answer` asks for, from any source address.
class Responder {
public:
    struct Request {
        quint32 source, target;
        quint16 ident, sequence; // host order
    };
    struct Reply {
        quint32 source;
        quint16 ident, sequence;
        bool badChecksum = false;
    };
    using Policy = std::function<QList<Reply>(const Request &)>;

    explicit Responder(Policy answer) : FAnswer(std::move(answer))
    {
        FListen = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        icmp_filter onlyRequests{~(1U << ICMP_ECHO)};
        ::setsockopt(FListen, SOL_RAW, ICMP_FILTER, &onlyRequests, sizeof onlyRequests);
        const int buffer = 8 * 1024 * 1024; // bursts of thousands of requests
        ::setsockopt(FListen, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        FSend = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); // header included
        FThread = std::thread([this] { serve(); });
    }
    ~Responder()
    {
        FStop = true;
        FThread.join();
        ::close(FListen);
        ::close(FSend);
    }
    bool ok() const { return FListen >= 0 && FSend >= 0; }

private:
    void serve()
    {
        quint8 packet[1500];
        while (!FStop) {
            pollfd wait{FListen, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t size = ::recv(FListen, packet, sizeof packet, 0);
            if (size < 28)
                continue;
            const auto *ip = reinterpret_cast<const iphdr *>(packet);
            const auto *icmp = reinterpret_cast<const icmphdr *>(packet + ip->ihl * 4);
            const Request request{ip->saddr, ip->daddr, ntohs(icmp->un.echo.id),
                                  ntohs(icmp->un.echo.sequence)};
            for (const Reply &reply : FAnswer(request))
                send(reply, request.source);
        }
    }

    void send(const Reply &reply, quint32 target)
    {
        struct {
            iphdr ip;
            icmphdr icmp;
        } packet{};
        packet.ip.version = 4;
        packet.ip.ihl = 5;
        packet.ip.ttl = 64;
        packet.ip.protocol = IPPROTO_ICMP;
        packet.ip.saddr = reply.source;
        packet.ip.daddr = target;
        packet.icmp.type = ICMP_ECHOREPLY;
        packet.icmp.un.echo.id = htons(reply.ident);
        packet.icmp.un.echo.sequence = htons(reply.sequence);
        packet.icmp.checksum = checksum(&packet.icmp, sizeof packet.icmp) ^ (reply.badChecksum ? 0x0100 : 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = target;
        ::sendto(FSend, &packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    Policy FAnswer;
    int FListen = -1;
    int FSend = -1;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// Host i of a many-probe run is 127.0.(1 + i / 250).(1 + i % 250); it answers when its last
// number is odd.
QString hostAddress(int i)
{
    return QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
}
bool oddHost(int i)
{
    return (1 + i % 250) & 1;
}
QList<Responder::Reply> answerOddHosts(const Responder::Request &r)
{
    return ntohl(r.target) & 1 ? QList<Responder::Reply>{{r.target, r.ident, r.sequence}}
                               : QList<Responder::Reply>{};
}

uint openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).count();
}

// Probes in the process-limit child.
constexpr int ChildProbes = 500;

struct Tally {
    int calls = 0;
    int answered = 0;
    QList<int> results; // per host: 1 answered, 0 not, -1 no result
};

// `count` probes started at once, waited for with the event loop running; whileRunning is
// called once they are all under way.
Tally probeMany(IcmpLayer &icmp, int count, int timeoutMs, const std::function<void()> &whileRunning = {})
{
    Tally tally;
    tally.results = QList<int>(count, -1);
    QObject receiver;
    std::vector<std::unique_ptr<TPingThread>> probes;
    for (int i = 0; i < count; ++i)
        probes.push_back(std::make_unique<TPingThread>(
            hostAddress(i),
            [&](TPingThread *, int index, bool answered) {
                ++tally.calls;
                tally.answered += answered;
                tally.results[index] = answered ? 1 : 0;
            },
            &receiver, i, icmp, timeoutMs));
    if (whileRunning)
        whileRunning();
    if (!QTest::qWaitFor([&] { return tally.calls == count; }, 2 * timeoutMs + 20000))
        qWarning("%d of %d probes ended", tally.calls, count);
    const bool finished = QTest::qWaitFor(
        [&] { return std::all_of(probes.begin(), probes.end(), [](auto &p) { return p->isFinished(); }); });
    if (!finished)
        qWarning("a probe has not finished");
    return tally;
}

// The process-limit child: an ordinary user whose process limit leaves room for no new thread,
// set before the layer starts or once it runs. Prints the number of results, the number
// answered and the layer's reason, one a line.
int processLimitChild(int argc, char **argv, const QByteArray &when)
{
    const uid_t nobody = 65534;
    const rlimit none{0, 0};
    const auto limit = [&] { return ::setrlimit(RLIMIT_NPROC, &none) == 0; };
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
        return 2;
    if (when == "before" && !limit())
        return 3;
    QCoreApplication app(argc, argv);
    auto icmp = createLinuxIcmp(IcmpMode::Datagram);
    if (when == "running" && (probeMany(*icmp, 1, 1000).answered != 1 || !limit()))
        return 4;
    try { // the limit must hold for this user
        std::thread([] {}).join();
        return 5;
    } catch (const std::system_error &) {
    }
    const Tally tally = probeMany(*icmp, ChildProbes, 1000);
    std::printf("%d\n%d\n%s\n", tally.calls, tally.answered, icmp->unavailableReason().toUtf8().constData());
    std::fflush(stdout);
    ::_exit(0); // no exit handlers: a leak checker's thread could not start under this limit
}

struct Outcome {
    int calls = 0;
    int index = -1;
    bool answered = false;
    QThread *thread = nullptr;
    bool finishedBeforeCallback = false;
    long long requests = 0;
    qint64 elapsedMs = 0;
};

} // namespace

class TestIcmp : public QObject {
    Q_OBJECT

private:
    bool FOwnNamespace = false;
    QString FWhyNot;

    void setSilent(bool silent)
    {
        QVERIFY(hv::test::writeIPv4Sysctl("icmp_echo_ignore_all", silent ? "1" : "0"));
    }

    // One probe on its own, waited for with the event loop running as the program's would.
    Outcome probe(IcmpLayer &icmp, const QString &address, int index = 7, int timeoutMs = ShortTimeoutMs)
    {
        Outcome outcome;
        QObject receiver;
        const long long before = hv::test::echoRequestsSent();
        QElapsedTimer clock;
        clock.start();
        TPingThread probe(
            address,
            [&](TPingThread *probe, int i, bool answered) {
                ++outcome.calls;
                outcome.index = i;
                outcome.answered = answered;
                outcome.thread = QThread::currentThread();
                outcome.finishedBeforeCallback = probe->isFinished();
            },
            &receiver, index, icmp, timeoutMs);
        if (!QTest::qWaitFor([&] { return probe.isFinished(); }, 2 * timeoutMs + 5000))
            qWarning("probe of %s did not finish", qPrintable(address));
        QCoreApplication::processEvents();
        outcome.elapsedMs = clock.elapsed();
        outcome.requests = hv::test::echoRequestsSent() - before;
        return outcome;
    }

    static void addModes()
    {
        QTest::addColumn<IcmpMode>("mode");
        QTest::newRow("datagram") << IcmpMode::Datagram;
        QTest::newRow("raw") << IcmpMode::Raw;
    }

private slots:
    void initTestCase()
    {
        FWhyNot = hv::test::enterOwnNetworkNamespace();
        FOwnNamespace = FWhyNot.isEmpty();
    }

    void init()
    {
        if (!FOwnNamespace)
            return;
        QVERIFY(hv::test::writeIPv4Sysctl("ping_group_range", "0 2147483647"));
        setSilent(false);
    }

    void parseIPv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("address");
        const quint32 none = INADDR_NONE;
        QTest::newRow("dotted") << "127.0.0.1" << quint32(htonl(0x7F000001));
        QTest::newRow("store range") << "192.168.10.254" << quint32(htonl(0xC0A80AFE));
        QTest::newRow("empty") << "" << none;
        QTest::newRow("text") << "not an address" << none;
        QTest::newRow("octet too big") << "192.168.1.256" << none;
        QTest::newRow("five parts") << "1.2.3.4.5" << none;
        QTest::newRow("broadcast is none") << "255.255.255.255" << none;
        QTest::newRow("short form") << "127.1" << quint32(htonl(0x7F000001));
        QTest::newRow("hex and octal") << "0x7f.0.0.010" << quint32(htonl(0x7F000008));
        QTest::newRow("not Latin") << QString::fromUtf8("127.0.0.１") << none;
        QTest::newRow("very long") << QString(100, QLatin1Char('1')) << none;
    }
    void parseIPv4()
    {
        QFETCH(QString, text);
        QFETCH(quint32, address);
        QCOMPARE(hv::monitor::parseIPv4(text), address);
    }

    void hintTellsHowToPermit()
    {
        const QString hint = icmpPermissionHint();
        QVERIFY(hint.contains(QStringLiteral("ICMP")));
        QVERIFY(hint.contains(QStringLiteral("net.ipv4.ping_group_range")));
        QVERIFY(hint.contains(QStringLiteral("cap_net_raw")));
        QVERIFY(hint.contains(QString::number(::getgid())));
    }

    void modeFollowsGroupRange()
    {
        NEED_NAMESPACE();
        QCOMPARE(probeIcmpMode(), IcmpMode::Datagram);
        QVERIFY(
            hv::test::writeIPv4Sysctl("ping_group_range", "1 0")); // no group: only root's raw socket is left
        QCOMPARE(probeIcmpMode(), IcmpMode::Raw);
    }

    void systemLayerAnswers()
    {
        NEED_NAMESPACE();
        QVERIFY(systemIcmp().permitted());
        const Outcome outcome = probe(systemIcmp(), QStringLiteral("127.0.0.1"));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.answered);
        QCOMPARE(outcome.requests, 1);
    }

    void loopbackAnswersAtFirstRequest_data()
    {
        QTest::addColumn<IcmpMode>("mode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("index");
        QTest::newRow("datagram 127.0.0.1") << IcmpMode::Datagram << "127.0.0.1" << 0;
        QTest::newRow("datagram 127.0.0.2") << IcmpMode::Datagram << "127.0.0.2" << 41;
        QTest::newRow("raw 127.0.0.1") << IcmpMode::Raw << "127.0.0.1" << 12345;
        QTest::newRow("raw 127.0.0.2") << IcmpMode::Raw << "127.0.0.2" << -3;
    }
    void loopbackAnswersAtFirstRequest()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        QFETCH(QString, address);
        QFETCH(int, index);
        auto icmp = createLinuxIcmp(mode);
        QVERIFY(icmp->permitted());
        const Outcome outcome = probe(*icmp, address, index);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.answered);
        QCOMPARE(outcome.index, index);
        QCOMPARE(outcome.requests, 1);
        QCOMPARE(outcome.thread, QThread::currentThread());
        QVERIFY(!outcome.finishedBeforeCallback);
    }

    void silentHostGetsTwoRequests_data() { addModes(); }
    void silentHostGetsTwoRequests()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        auto icmp = createLinuxIcmp(mode);
        setSilent(true);
        const Outcome outcome = probe(*icmp, QStringLiteral("127.0.0.1"), 5);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.answered);
        QCOMPARE(outcome.index, 5);
        QCOMPARE(outcome.requests, 2);
        QVERIFY(outcome.elapsedMs >= 2 * ShortTimeoutMs - 20); // each request waited its timeout
    }

    // A silent host's second request goes out once its first has timed out, no sooner and no
    // more than the timeout slack later, sent by the engine's own thread while the event loop
    // sleeps; the last timeout still counts.
    void resendGoesOutWithoutTheEventLoop_data() { addModes(); }
    void resendGoesOutWithoutTheEventLoop()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        auto icmp = createLinuxIcmp(mode);
        setSilent(true);
        QObject receiver;
        int calls = 0;
        const long long before = hv::test::echoRequestsSent();
        QElapsedTimer clock;
        clock.start();
        TPingThread probe(
            QStringLiteral("127.0.0.1"),
            [&](TPingThread *, int, bool answered) { calls += answered ? 100 : 1; }, &receiver, 0, *icmp,
            ShortTimeoutMs);
        QCOMPARE(hv::test::echoRequestsSent() - before, 1LL);
        while (hv::test::echoRequestsSent() - before < 2 && clock.elapsed() < 10 * ShortTimeoutMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const qint64 resentAfterMs = clock.elapsed();
        QCOMPARE(hv::test::echoRequestsSent() - before, 2LL);
        QVERIFY2(resentAfterMs >= ShortTimeoutMs, qPrintable(QString::number(resentAfterMs)));
        QCOMPARE(calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 4 * ShortTimeoutMs + 5000);
        QVERIFY(clock.elapsed() >= 2 * ShortTimeoutMs);
        QCOMPARE(hv::test::echoRequestsSent() - before, 2LL);
    }

    // A paced probe's first request goes out at its moment and not before, sent by the engine
    // while nobody calls in. While other probes are under way its outcome may wait for the event
    // loop; collect() hands it over at once.
    void pacedProbeGoesOutAtItsMoment_data() { addModes(); }
    void pacedProbeGoesOutAtItsMoment()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        auto icmp = createLinuxIcmp(mode);
        QVERIFY(icmp->permitted());
        QObject receiver;
        QList<int> results;
        const auto note = [&](TPingThread *, int index, bool answered) {
            results << (answered ? index : -index);
        };
        const long long before = hv::test::echoRequestsSent();
        const qint64 startNs = TDeadlineTimer::nowNs();
        TPingThread later(QStringLiteral("127.0.0.2"), note, &receiver, 2, *icmp, ShortTimeoutMs,
                          startNs + 60'000'000'000LL); // keeps the engine busy
        TPingThread paced(QStringLiteral("127.0.0.1"), note, &receiver, 1, *icmp, ShortTimeoutMs,
                          startNs + 150'000'000);
        QCOMPARE(hv::test::echoRequestsSent() - before, 0LL);
        while (hv::test::echoRequestsSent() - before < 1 &&
               TDeadlineTimer::nowNs() - startNs < 5'000'000'000LL)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const qint64 sentAfterNs = TDeadlineTimer::nowNs() - startNs;
        QCOMPARE(hv::test::echoRequestsSent() - before, 1LL);
        QVERIFY2(sentAfterNs >= 150'000'000, qPrintable(QString::number(sentAfterNs)));
        // No event loop runs here: the outcome comes only through collect(), once the reply is in.
        QVERIFY(results.isEmpty());
        while (results.isEmpty() && TDeadlineTimer::nowNs() - startNs < 10'000'000'000LL) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            icmp->collect();
        }
        QCOMPARE(results, QList<int>{1});
        QVERIFY(paced.isFinished());
        QVERIFY(!later.isFinished());
    }

    void invalidAddressFailsWithoutRequest_data()
    {
        QTest::addColumn<IcmpMode>("mode");
        QTest::addColumn<QString>("address");
        for (const auto &[name, mode] :
             {std::pair{"datagram", IcmpMode::Datagram}, std::pair{"raw", IcmpMode::Raw}}) {
            QTest::addRow("%s empty", name) << mode << "";
            QTest::addRow("%s text", name) << mode << "pc-01";
            QTest::addRow("%s octet too big", name) << mode << "127.0.0.300";
            QTest::addRow("%s broadcast", name) << mode << "255.255.255.255";
        }
    }
    void invalidAddressFailsWithoutRequest()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        QFETCH(QString, address);
        auto icmp = createLinuxIcmp(mode);
        const Outcome outcome = probe(*icmp, address, 99);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.answered);
        QCOMPARE(outcome.index, 99);
        QCOMPARE(outcome.requests, 0);
    }

    void noIcmpSocketAnswersFalse()
    {
        auto icmp = createLinuxIcmp(IcmpMode::Unavailable);
        QVERIFY(!icmp->permitted());
        QCOMPARE(icmp->unavailableReason(), icmpPermissionHint());
        const Outcome outcome = probe(*icmp, QStringLiteral("127.0.0.1"), 3);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.answered);
        QCOMPARE(outcome.index, 3);
    }

    // Only a reply from the probed address with the request's identifier and sequence counts.
    void replyMustMatchRequest_data()
    {
        QTest::addColumn<IcmpMode>("mode");
        QTest::addColumn<bool>("answerRight");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("requests");
        for (const auto &[name, mode] :
             {std::pair{"datagram", IcmpMode::Datagram}, std::pair{"raw", IcmpMode::Raw}}) {
            QTest::addRow("%s only wrong replies", name) << mode << false << false << 2;
            QTest::addRow("%s wrong replies then the right one", name) << mode << true << true << 1;
        }
    }
    void replyMustMatchRequest()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        QFETCH(bool, answerRight);
        QFETCH(bool, answered);
        QFETCH(int, requests);
        setSilent(true);
        const quint32 other = htonl(0x7F000009);
        Responder responder([&](const Responder::Request &r) {
            QList<Responder::Reply> replies{{other, r.ident, r.sequence},
                                            {r.target, quint16(r.ident + 1), r.sequence},
                                            {r.target, r.ident, quint16(r.sequence + 1)},
                                            {r.target, r.ident, quint16(r.sequence - 1)},
                                            {r.target, r.ident, r.sequence, true}};
            if (answerRight)
                replies.append({r.target, r.ident, r.sequence});
            return replies;
        });
        QVERIFY(responder.ok());
        auto icmp = createLinuxIcmp(mode);
        const Outcome outcome = probe(*icmp, QStringLiteral("127.0.0.1"), 1, 500);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.answered, answered);
        QCOMPARE(outcome.requests, requests);
    }

    // Many probes at once: each gets its own host's reply and no other, also thousands of them
    // under a hard limit of 64 open files.
    void manyProbesAtOnce_data()
    {
        QTest::addColumn<IcmpMode>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("fileLimit"); // 0: as it is
        for (const auto &[name, mode] :
             {std::pair{"datagram", IcmpMode::Datagram}, std::pair{"raw", IcmpMode::Raw}}) {
            QTest::addRow("%s", name) << mode << 400 << 400 << 0;
            QTest::addRow("%s, 3000 under 64 open files", name) << mode << 3000 << 1000 << 64;
        }
    }
    void manyProbesAtOnce()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        QFETCH(int, count);
        QFETCH(int, timeoutMs);
        QFETCH(int, fileLimit);
        setSilent(true);
        Responder responder(answerOddHosts);
        QVERIFY(responder.ok());
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
        if (fileLimit) {
            QVERIFY(openDescriptors() < uint(fileLimit) - 20);
            const rlimit low{rlim_t(fileLimit), rlim_t(fileLimit)};
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        }
        auto icmp = createLinuxIcmp(mode);
        const long long before = hv::test::echoRequestsSent();
        const Tally tally = probeMany(*icmp, count, timeoutMs);
        QCOMPARE(tally.calls, count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(tally.results[i], oddHost(i) ? 1 : 0);
        QCOMPARE(hv::test::echoRequestsSent() - before, tally.answered + 2LL * (count - tally.answered));
    }

    // The replies are read by the event loop: one that came in time counts even when the loop
    // was busy past the request's timeout, and no second request goes out.
    void busyEventLoopKeepsTimelyReply_data() { addModes(); }
    void busyEventLoopKeepsTimelyReply()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        auto icmp = createLinuxIcmp(mode);
        QVERIFY(icmp->permitted());
        QObject receiver;
        int calls = 0;
        bool answered = false;
        const long long before = hv::test::echoRequestsSent();
        TPingThread probe(
            QStringLiteral("127.0.0.1"),
            [&](TPingThread *, int, bool yes) {
                ++calls;
                answered = yes;
            },
            &receiver, 0, *icmp, 50);
        QThread::msleep(300); // the reply is queued, the deadline passes
        QTRY_VERIFY(probe.isFinished());
        QCOMPARE(calls, 1);
        QVERIFY(answered);
        QCOMPARE(hv::test::echoRequestsSent() - before, 1LL);
    }

    void callbackRunsOnItsObjectsThread()
    {
        NEED_NAMESPACE();
        QThread other;
        other.start();
        auto *receiver = new QObject;
        receiver->moveToThread(&other);
        std::atomic<QThread *> ranOn{nullptr};
        auto icmp = createLinuxIcmp(IcmpMode::Datagram);
        auto *probe = new TPingThread(
            QStringLiteral("127.0.0.1"), [&](TPingThread *, int, bool) { ranOn = QThread::currentThread(); },
            receiver, 0, *icmp, ShortTimeoutMs);
        QTRY_VERIFY(probe->isFinished());
        QVERIFY(probe->answered());
        // Released on the thread it lives on, once its result has been handed over there.
        std::atomic<bool> released{false};
        QMetaObject::invokeMethod(probe, [probe, &released] {
            delete probe;
            released = true;
        });
        QTRY_VERIFY(released.load());
        QCOMPARE(ranOn.load(), &other);
        QMetaObject::invokeMethod(receiver, &QObject::deleteLater);
        other.quit();
        other.wait();
    }

    void nullCallbackObjectMeansCreatorsThread()
    {
        NEED_NAMESPACE();
        auto icmp = createLinuxIcmp(IcmpMode::Datagram);
        QThread *ranOn = nullptr;
        TPingThread probe(
            QStringLiteral("127.0.0.1"), [&](TPingThread *, int, bool) { ranOn = QThread::currentThread(); },
            nullptr, 0, *icmp, ShortTimeoutMs);
        QTRY_VERIFY(probe.isFinished());
        QCOMPARE(ranOn, QThread::currentThread());
    }

    void finishedArrivesAfterCallback()
    {
        NEED_NAMESPACE();
        auto icmp = createLinuxIcmp(IcmpMode::Raw);
        QObject owner;
        QStringList order;
        TPingThread probe(
            QStringLiteral("127.0.0.1"), [&](TPingThread *, int, bool) { order << QStringLiteral("result"); },
            &owner, 0, *icmp, ShortTimeoutMs);
        connect(&probe, &TPingThread::finished, &owner, [&] { order << QStringLiteral("finished"); });
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    }

    void emptyCallbackStillFinishes()
    {
        NEED_NAMESPACE();
        auto icmp = createLinuxIcmp(IcmpMode::Datagram);
        QObject owner;
        TPingThread probe(QStringLiteral("127.0.0.1"), {}, &owner, 0, *icmp, ShortTimeoutMs);
        QTRY_VERIFY(probe.isFinished());
        QVERIFY(probe.answered());
    }

    void goneCallbackObjectIsNotCalled_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("gone while the request waits") << true;
        QTest::newRow("gone while the result is queued") << false;
    }
    void goneCallbackObjectIsNotCalled()
    {
        NEED_NAMESPACE();
        QFETCH(bool, silent);
        setSilent(silent);
        auto icmp = createLinuxIcmp(IcmpMode::Datagram);
        auto *receiver = new QObject;
        int calls = 0;
        TPingThread probe(
            QStringLiteral("127.0.0.1"), [&](TPingThread *, int, bool) { ++calls; }, receiver, 0, *icmp,
            ShortTimeoutMs);
        if (!silent)
            QTest::qSleep(50); // the worker posts its result, nobody has run it yet
        delete receiver;
        QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), 5000);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    // Deleting a probe that still waits for its reply ends the wait instead of sitting it out.
    void releasingRunningProbeEndsItsRequests_data() { addModes(); }
    void releasingRunningProbeEndsItsRequests()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        setSilent(true);
        auto icmp = createLinuxIcmp(mode);
        QObject owner;
        int calls = 0;
        const long long before = hv::test::echoRequestsSent();
        auto probe = std::make_unique<TPingThread>(
            QStringLiteral("127.0.0.1"), [&](TPingThread *, int, bool) { ++calls; }, &owner, 0, *icmp);
        QTRY_COMPARE(hv::test::echoRequestsSent() - before, 1LL);
        QElapsedTimer clock;
        clock.start();
        probe.reset();
        QVERIFY2(clock.elapsed() < TPingThread::DefaultTimeoutMs / 3, "the release waited out the timeout");
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        QCOMPARE(hv::test::echoRequestsSent() - before, 1LL);
    }

    void callbackMayDeleteItsProbe()
    {
        NEED_NAMESPACE();
        auto icmp = createLinuxIcmp(IcmpMode::Raw);
        QObject owner;
        bool called = false;
        auto *probe = new TPingThread(
            QStringLiteral("127.0.0.1"),
            [&](TPingThread *p, int, bool answered) {
                called = answered;
                delete p;
            },
            &owner, 0, *icmp, ShortTimeoutMs);
        Q_UNUSED(probe);
        QTRY_VERIFY(called);
    }

    // One socket serves every probe: live probes take no descriptor of their own.
    void descriptorsDoNotGrowWithProbes_data() { addModes(); }
    void descriptorsDoNotGrowWithProbes()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        auto icmp = createLinuxIcmp(mode);
        QVERIFY(probe(*icmp, QStringLiteral("127.0.0.1")).answered); // the layer has started
        const uint before = openDescriptors();
        setSilent(true);
        const Tally tally =
            probeMany(*icmp, 200, ShortTimeoutMs, [&] { QCOMPARE(openDescriptors(), before); });
        QCOMPARE(tally.calls, 200);
        QCOMPARE(tally.answered, 0);
        QCOMPARE(openDescriptors(), before);
    }

    // No descriptor left when the layer starts: every probe still ends, as not answering, and the
    // layer says why; once a descriptor is free again it starts at the next probe.
    void layerCannotStart()
    {
        NEED_NAMESPACE();
        auto icmp = createLinuxIcmp(IcmpMode::Datagram);
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        {
            const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
            const int lowestFree = ::dup(0);
            QVERIFY(lowestFree >= 0);
            ::close(lowestFree);
            rlimit full = saved;
            full.rlim_cur = rlim_t(lowestFree);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &full), 0);
            const long long before = hv::test::echoRequestsSent();
            const Tally tally = probeMany(*icmp, 20, ShortTimeoutMs);
            QCOMPARE(tally.calls, 20);
            QCOMPARE(tally.answered, 0);
            QCOMPARE(hv::test::echoRequestsSent() - before, 0LL);
            QVERIFY(!icmp->permitted());
            QVERIFY2(icmp->unavailableReason().contains(QStringLiteral("ICMP 소켓을 열 수 없습니다")),
                     qPrintable(icmp->unavailableReason()));
        }
        const Outcome outcome = probe(*icmp, QStringLiteral("127.0.0.1"));
        QVERIFY(outcome.answered);
        QVERIFY(icmp->unavailableReason().isEmpty());
    }

    // A process limit that leaves no room for another thread (an ordinary user: root is not held
    // to it), in a child process, set before the layer starts or once it runs: a probe needs no
    // thread of its own, and a layer that cannot have its I/O thread is served by the event loop,
    // so every one of them answers.
    void processLimit_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the layer starts") << "before";
        QTest::newRow("while the layer runs") << "running";
    }
    void processLimit()
    {
        NEED_NAMESPACE();
        QFETCH(QString, when);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HV_PROCESS_LIMIT_CHILD"), when);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(lines[0].toInt(), ChildProbes); // every probe ended
        QCOMPARE(lines[1].toInt(), ChildProbes);
        QVERIFY2(lines[2].isEmpty(), qPrintable(lines[2]));
    }

    // Without root no namespace: the loopback of the machine, when this user may ping at all.
    void loopbackWithoutNamespace()
    {
        if (FOwnNamespace)
            QSKIP("covered in the test's own namespace");
        if (!systemIcmp().permitted())
            QSKIP("this system permits no ICMP echo to this user");
        const Outcome outcome = probe(systemIcmp(), QStringLiteral("127.0.0.1"));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.answered);
    }
};

int main(int argc, char **argv)
{
    if (const char *when = std::getenv("HV_PROCESS_LIMIT_CHILD"))
        return processLimitChild(argc, argv, when);
    QCoreApplication app(argc, argv);
    TestIcmp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_icmp.moc"
