#pragma once
// A network namespace of the calling thread's own, for real ICMP in tests and benches: its
// loopback can be silenced and its echo requests counted without touching the machine's.
// Threads started afterwards by the calling thread live in it too.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv::test {

// Writes /proc/sys/net/ipv4/<name> of the calling thread's namespace.
inline bool writeIPv4Sysctl(const char *name, const QByteArray &value)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(name));
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
}

// Empty when the calling thread now lives in a new namespace with loopback up and datagram ICMP
// permitted to every group; otherwise why not (not root, no namespaces).
inline QString enterOwnNetworkNamespace()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to make a network namespace of its own (unshare CLONE_NEWNET)");
    if (::unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("cannot make a network namespace: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
    if (sock >= 0)
        ::close(sock);
    if (!up)
        return QStringLiteral("cannot bring up loopback in the new network namespace");
    if (!writeIPv4Sysctl("ping_group_range", "0 2147483647"))
        return QStringLiteral("cannot set ping_group_range in the new network namespace");
    return {};
}

// Echo requests the calling thread's namespace has sent (Icmp OutEchos); -1 when unreadable.
inline long long echoRequestsSent()
{
    QFile snmp(QStringLiteral("/proc/thread-self/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Icmp: ") || !lines[i + 1].startsWith("Icmp: "))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype column = names.indexOf("OutEchos");
        if (column > 0 && column < values.size())
            return values[column].toLongLong();
    }
    return -1;
}

} // namespace hv::test
