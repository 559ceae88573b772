#pragma once
// ICMP echo, the stand-in for the system's ICMP helper functions. A layer runs any number of
// probes at once without blocking its callers: each probe is one or more echo requests to one
// address, and the layer tells the probe's sink how it ended.

#include <QString>
#include <QtGlobal>

#include <memory>

namespace hv::monitor {

// Told once how a probe ended, on the layer's thread (the thread that starts the layer). A sink living there may start and end probes
// and run an event loop; a sink of another thread should only post the result on (ending that
// probe from its own thread waits while the sink runs).
class EchoSink {
public:
    virtual void echoFinished(bool answered) = 0;

protected:
    ~EchoSink() = default;
};

class IcmpLayer {
public:
    using Ticket = quint64;

    virtual ~IcmpLayer() = default;
    // One probe of `address` (IPv4, network byte order): up to `attempts` echo requests without
    // payload, each waiting up to timeoutMs for a matching echo reply from that address; the next
    // is sent only when the one before got none. sink->echoFinished runs exactly once, unless the
    // probe is cancelled first. 0 when the layer cannot run probes now (unavailableReason says
    // why); then the sink is never called.
    Ticket startProbe(quint32 address, int timeoutMs, int attempts, EchoSink *sink)
    {
        return startProbeAt(address, timeoutMs, attempts, sink, 0);
    }
    // The same, with the first request going out at sendAtNs on the monotonic clock (at once when
    // that has passed, or for 0). A layer may tell the outcomes of such paced probes a little
    // later, several at a time; collect() takes those that are in at once. Probes started for
    // now are told as soon as they end.
    virtual Ticket startProbeAt(quint32 address, int timeoutMs, int attempts, EchoSink *sink,
                                qint64 sendAtNs) = 0;
    // On the layer's thread: tells the sinks of the probes that have ended so far.
    virtual void collect() {}
    // Once this returns, the probe's sink is not called any more. Unknown tickets are ignored.
    virtual void cancelProbe(Ticket ticket) = 0;
    // False when this layer cannot run probes: ICMP not permitted, or no socket or thread to be
    // had. A layer that could not start tries again here.
    virtual bool permitted() = 0;
    // For the status line: why every address counts as not answering; empty while permitted.
    virtual QString unavailableReason();
};

// The process-wide Linux layer: one ICMP socket and one timer for every probe, served by one I/O
// thread of its own (by the event loop of the thread that starts it where no thread can be had);
// sinks are told on the thread that starts it (the GUI thread). It picks its mode when it starts,
// and while it cannot start it tries again at the next probe, so that a permission granted (or a
// descriptor freed) later is taken up.
IcmpLayer &systemIcmp();

// How the Linux layer reaches ICMP: one unprivileged datagram ICMP socket (the kernel fills in
// the identifier and hands the socket only replies carrying it), or one raw socket.
enum class IcmpMode { Unavailable, Datagram, Raw };

// The mode that works for this process now: datagram when net.ipv4.ping_group_range covers one
// of its groups, else raw when it may open raw sockets (root, CAP_NET_RAW), else Unavailable.
// Costs one or two socket() calls.
IcmpMode probeIcmpMode();

// A Linux layer of its own in a fixed mode, for tests and benches that must choose the socket
// kind or keep the socket in their own network namespace. It starts at the first probe, in the
// namespace and the event loop of the thread that makes it; it must outlive its probes.
std::unique_ptr<IcmpLayer> createLinuxIcmp(IcmpMode mode);

// One line for the status bar when the system does not permit ICMP echo: what happens and how the
// operator can permit it.
QString icmpPermissionHint();

// inet_addr: dotted text to a network-order address; INADDR_NONE (0xFFFFFFFF) when not valid.
quint32 parseIPv4(const QString &dotted);

} // namespace hv::monitor
