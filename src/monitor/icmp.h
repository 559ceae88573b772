#pragma once
// ICMP echo, the stand-in for the system's ICMP helper functions. A handle is what one probe
// holds while it runs (at most one file descriptor); sendEcho blocks the calling worker thread.

#include <QtGlobal>

#include <memory>

namespace hv::monitor {

class IcmpHandle {
public:
    virtual ~IcmpHandle() = default;
    // One echo request without payload to `address` (IPv4, network byte order); true when a
    // matching echo reply from that address arrives within timeoutMs.
    virtual bool sendEcho(quint32 address, int timeoutMs) = 0;
};

class IcmpLayer {
public:
    virtual ~IcmpLayer() = default;
    // nullptr when no ICMP socket can be had (the "invalid handle" case).
    virtual std::unique_ptr<IcmpHandle> createHandle() = 0;
    // False when the system permits neither a datagram nor a raw ICMP socket to this process.
    virtual bool permitted() = 0;
};

// The process-wide Linux implementation.
IcmpLayer &systemIcmp();

// inet_addr: dotted text to a network-order address; INADDR_NONE (0xFFFFFFFF) when not valid.
quint32 parseIPv4(const QString &dotted);

} // namespace hv::monitor
