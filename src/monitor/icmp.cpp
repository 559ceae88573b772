/*
 * Opens and at once closes ICMP sockets to learn which kind the process may use, words the
 * operator's hint for when neither opens, and turns dotted text into an address.
 */
#include "monitor/icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace hv::monitor {

QString IcmpLayer::unavailableReason()
{
    return permitted() ? QString() : icmpPermissionHint();
}

IcmpMode probeIcmpMode()
{
    for (const auto &[type, mode] :
         {std::pair{SOCK_DGRAM, IcmpMode::Datagram}, std::pair{SOCK_RAW, IcmpMode::Raw}}) {
        const int socket = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (socket >= 0) {
            ::close(socket);
            return mode;
        }
    }
    return IcmpMode::Unavailable;
}

QString icmpPermissionHint()
{
    char executable[4096];
    // readlink writes no terminator, so its return value bounds the text; on failure it is -1 and
    // the fixed program name stands in.
    const ssize_t size = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    const QString program = size > 0 ? QString::fromLocal8Bit(executable, size) : QStringLiteral("hostvigil");
    return QStringLiteral(
               "이 시스템은 ICMP 에코(핑)를 허용하지 않아 모든 주소가 응답 없음으로 기록됩니다. "
               "허용하려면 'sudo sysctl -w net.ipv4.ping_group_range=\"%1 %1\"'로 사용자의 "
               "그룹을 포함시키거나 'sudo setcap cap_net_raw+ep %2'로 CAP_NET_RAW 권한을 주십시오.")
        .arg(::getgid())
        .arg(program);
}

quint32 parseIPv4(const QString &dotted)
{
    char text[64];
    if (dotted.size() >= qsizetype(sizeof text))
        return INADDR_NONE;
    for (qsizetype i = 0; i < dotted.size(); ++i) {
        const char16_t ch = dotted.at(i).unicode();
        // A NUL inside the text would end the C string early and leave the rest unchecked.
        if (ch == 0 || ch > 0x7F)
            return INADDR_NONE;
        text[i] = char(ch);
    }
    text[dotted.size()] = '\0';
    return ::inet_addr(text);
}

} // namespace hv::monitor
