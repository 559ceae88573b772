// The Linux ICMP layer and TPingThread on real sockets. Everything runs in a network namespace
// that the test makes for itself, so loopback can be made silent and the echo requests on the
// wire can be counted there; no packet leaves 127.0.0.0/8 of that namespace.

#include "monitor/icmp.h"
#include "monitor/pingthread.h"
#include "netns.h" // before linux/icmp.h: its net/if.h and the kernel's if.h clash the other way round

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QtTest>

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
    };
    using Policy = std::function<QList<Reply>(const Request &)>;

    explicit Responder(Policy answer) : FAnswer(std::move(answer))
    {
        FListen = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        icmp_filter onlyRequests{~(1U << ICMP_ECHO)};
        ::setsockopt(FListen, SOL_RAW, ICMP_FILTER, &onlyRequests, sizeof onlyRequests);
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
        packet.icmp.checksum = checksum(&packet.icmp, sizeof packet.icmp);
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

struct Outcome {
    int calls = 0;
    int index = -1;
    bool answered = false;
    QThread *thread = nullptr;
    bool workerWaiting = false; // the worker had not finished while the callback ran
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
                outcome.workerWaiting = probe->isRunning() && !probe->isFinished();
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
        limitMallocArenas();
        QVERIFY(raiseOpenFileLimit());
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
        QVERIFY(outcome.workerWaiting);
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
        QVERIFY(icmp->createHandle() == nullptr);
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
                                            {r.target, r.ident, quint16(r.sequence - 1)}};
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

    // Many probes at once: each gets its own host's reply and no other.
    void manyProbesAtOnce_data() { addModes(); }
    void manyProbesAtOnce()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        setSilent(true);
        // Hosts 127.0.1.x answer when x is odd.
        Responder responder([](const Responder::Request &r) {
            return ntohl(r.target) & 1 ? QList<Responder::Reply>{{r.target, r.ident, r.sequence}}
                                       : QList<Responder::Reply>{};
        });
        QVERIFY(responder.ok());
        auto icmp = createLinuxIcmp(mode);
        constexpr int Count = 400;
        QObject receiver;
        QList<int> results(Count, -1);
        int calls = 0;
        std::vector<std::unique_ptr<TPingThread>> probes;
        const long long before = hv::test::echoRequestsSent();
        for (int i = 0; i < Count; ++i)
            probes.push_back(std::make_unique<TPingThread>(
                QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250),
                [&](TPingThread *, int index, bool answered) {
                    ++calls;
                    results[index] = answered ? 1 : 0;
                },
                &receiver, i, *icmp, 400));
        QTRY_COMPARE_WITH_TIMEOUT(calls, Count, 20000);
        QTRY_VERIFY(std::all_of(probes.begin(), probes.end(), [](auto &p) { return p->isFinished(); }));
        int odd = 0;
        for (int i = 0; i < Count; ++i) {
            const bool answers = (1 + i % 250) & 1;
            odd += answers;
            QCOMPARE(results[i], answers ? 1 : 0);
        }
        QCOMPARE(hv::test::echoRequestsSent() - before, odd + 2LL * (Count - odd));
    }

    void callbackRunsOnItsObjectsThread()
    {
        NEED_NAMESPACE();
        QThread other;
        other.start();
        auto *receiver = new QObject;
        receiver->moveToThread(&other);
        std::atomic<QThread *> ranOn{nullptr};
        std::atomic<bool> workerWaiting{false};
        auto icmp = createLinuxIcmp(IcmpMode::Datagram);
        {
            TPingThread probe(
                QStringLiteral("127.0.0.1"),
                [&](TPingThread *p, int, bool) {
                    workerWaiting = !p->isFinished();
                    ranOn = QThread::currentThread();
                },
                receiver, 0, *icmp, ShortTimeoutMs);
            QTRY_VERIFY(probe.isFinished());
            QVERIFY(probe.answered());
        }
        QCOMPARE(ranOn.load(), &other);
        QVERIFY(workerWaiting.load());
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
        connect(&probe, &QThread::finished, &owner, [&] { order << QStringLiteral("finished"); });
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    }

    void emptyCallbackStillFinishes()
    {
        NEED_NAMESPACE();
        auto icmp = createLinuxIcmp(IcmpMode::Datagram);
        QObject owner;
        TPingThread probe(QStringLiteral("127.0.0.1"), {}, &owner, 0, *icmp, ShortTimeoutMs);
        QVERIFY(probe.wait(5000)); // nothing to deliver, so no event loop is needed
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

    // An owner that asks the probe to stop and waits for it without running its event loop.
    void interruptedProbeDoesNotWaitForItsCallback()
    {
        NEED_NAMESPACE();
        auto icmp = createLinuxIcmp(IcmpMode::Datagram);
        QObject owner;
        int calls = 0;
        TPingThread probe(
            QStringLiteral("127.0.0.1"), [&](TPingThread *, int, bool) { ++calls; }, &owner, 0, *icmp,
            ShortTimeoutMs);
        probe.requestInterruption();
        QVERIFY(probe.wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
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

    // A layer in raw mode keeps one socket for all its handles; a datagram handle owns one.
    void descriptorsPerHandle_data() { addModes(); }
    void descriptorsPerHandle()
    {
        NEED_NAMESPACE();
        QFETCH(IcmpMode, mode);
        auto icmp = createLinuxIcmp(mode);
        auto first = icmp->createHandle(); // opens the raw socket and its receiver's wake-up
        QVERIFY(first);
        const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
        const uint before = openDescriptors();
        std::vector<std::unique_ptr<IcmpHandle>> handles;
        for (int i = 0; i < 50; ++i)
            handles.push_back(icmp->createHandle());
        QCOMPARE(openDescriptors() - before, mode == IcmpMode::Datagram ? 50u : 0u);
        QVERIFY(handles.back()->sendEcho(htonl(0x7F000001), ShortTimeoutMs));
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

QTEST_GUILESS_MAIN(TestIcmp)
#include "test_icmp.moc"
