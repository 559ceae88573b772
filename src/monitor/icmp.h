#pragma once
// ICMP echo, the stand-in for the system's ICMP helper functions. A handle is what one probe
// holds while it runs (at most one file descriptor); sendEcho blocks the calling worker thread.

#include <QString>
#include <QtGlobal>

#include <memory>

namespace hv::monitor {

class IcmpHandle {
public:
    virtual ~IcmpHandle() = default;
    // One echo request without payload to `address` (IPv4, network byte order); true when a
    // matching echo reply from that address arrives within timeoutMs.
    virtual bool sendEcho(quint32 address, int timeoutMs) = 0;
    // Called from another thread: a sendEcho waiting now returns false at once, later ones fail
    // without sending. Lets an owner release a probe without waiting out its timeouts.
    virtual void abort() {}
};

class IcmpLayer {
public:
    virtual ~IcmpLayer() = default;
    // nullptr when no ICMP socket can be had (the "invalid handle" case).
    virtual std::unique_ptr<IcmpHandle> createHandle() = 0;
    // False when the system permits neither a datagram nor a raw ICMP socket to this process.
    virtual bool permitted() = 0;
};

// The process-wide Linux implementation. It picks its mode at first use (probeIcmpMode) and
// looks again while no mode works, so a permission granted later is taken up.
IcmpLayer &systemIcmp();

// How the Linux layer reaches ICMP: one datagram ICMP socket per handle (the kernel hands each
// socket only the replies to its own identifier), or one raw socket shared by the whole layer
// whose receiver thread passes each reply to the one handle waiting for it.
enum class IcmpMode { Unavailable, Datagram, Raw };

// The mode that works for this process now: datagram when net.ipv4.ping_group_range covers one
// of its groups, else raw when it may open raw sockets (root, CAP_NET_RAW), else Unavailable.
// Costs one or two socket() calls.
IcmpMode probeIcmpMode();

// A Linux layer of its own in a fixed mode, for tests and benches that must choose the socket
// kind or keep the sockets in their own network namespace. Its raw socket is opened in the
// namespace of the thread that creates the first handle; it must outlive its handles.
std::unique_ptr<IcmpLayer> createLinuxIcmp(IcmpMode mode);

// One line for the status bar when permitted() is false: the system does not permit ICMP echo
// and how the operator can permit it.
QString icmpPermissionHint();

// Raises the soft limit of open files to the hard limit (one datagram socket per live probe);
// false when the limit could not be read or raised. Called once at program start.
bool raiseOpenFileLimit();

// inet_addr: dotted text to a network-order address; INADDR_NONE (0xFFFFFFFF) when not valid.
// Allocates nothing, so a probe's thread may call it.
quint32 parseIPv4(const QString &dotted);

} // namespace hv::monitor
