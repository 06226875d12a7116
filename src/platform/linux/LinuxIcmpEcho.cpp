#include "platform/linux/LinuxIcmpEcho.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t IcmpHeaderSize = 8;
constexpr size_t MinimumIpHeaderSize = 20;

QString errorName(int error)
{
    const char* name = strerrorname_np(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}

uint16_t checksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return htons(static_cast<uint16_t>(~sum));
}

uint16_t readU16(const uint8_t* data)
{
    uint16_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

uint32_t readU32(const uint8_t* data)
{
    uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

/** The IP header's length, or 0 when the buffer does not hold an IPv4 header. */
size_t ipHeaderLength(const uint8_t* ip, size_t length)
{
    if (length < MinimumIpHeaderSize || ip[0] >> 4 != 4) {
        return 0;
    }
    const size_t headerLength = static_cast<size_t>(ip[0] & 0x0F) * 4;
    return headerLength >= MinimumIpHeaderSize && headerLength <= length ? headerLength : 0;
}

/** An echo error's code in errno terms, as the kernel reports it for datagram sockets. */
int errorCodeOf(uint8_t type, uint8_t code)
{
    if (type == ICMP_DEST_UNREACH && (code == ICMP_NET_UNREACH || code == ICMP_NET_UNKNOWN)) {
        return ENETUNREACH;
    }
    return EHOSTUNREACH;
}

int32_t roundTripMilliseconds(Clock::duration elapsed)
{
    const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // Rounded up: a reply faster than a millisecond still has to read as an answer.
    return static_cast<int32_t>(std::max<int64_t>(1, (nanoseconds + 999'999) / 1'000'000));
}

uint16_t nextIdentifier()
{
    // Each echo of the process gets its own identifier, so that raw sockets can tell their replies apart.
    static std::atomic<uint16_t> next { static_cast<uint16_t>(QRandomGenerator::global()->generate()) };
    return next.fetch_add(1);
}

/**
 * Keeps other echo replies out of the socket's queue, so that the replies of busy neighbours (other
 * sockets of ours, other programs' pings) cannot fill it and crowd out our own.
 */
void attachIdentifierFilter(int fd, uint16_t identifier)
{
    std::array<sock_filter, 8> code { {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X: the IP header's length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4), // the ICMP identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF'FFFF),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // the ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF'FFFF), // errors, which quote the request further in
        BPF_STMT(BPF_RET | BPF_K, 0),
    } };
    const sock_fprog program { static_cast<unsigned short>(code.size()), code.data() };
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

} // namespace

LinuxIcmpEcho::LinuxIcmpEcho()
    : m_identifier(nextIdentifier())
{
}

LinuxIcmpEcho::~LinuxIcmpEcho()
{
    Close();
}

std::optional<QString> LinuxIcmpEcho::Open()
{
    Close();
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd >= 0) {
        m_kind = SocketKind::Datagram;
        // ICMP errors about our requests arrive only through the error queue.
        const int on = 1;
        setsockopt(m_fd, SOL_IP, IP_RECVERR, &on, sizeof on);
        return std::nullopt;
    }
    const int datagramError = errno;
    m_fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd >= 0) {
        m_kind = SocketKind::Raw;
        // A raw socket sees all ICMP traffic; wake up only for what can concern a request.
        icmp_filter filter { ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED)) };
        setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        attachIdentifierFilter(m_fd, m_identifier);
        return std::nullopt;
    }
    const int rawError = errno;
    QString reason = QStringLiteral("datagram ") + errorName(datagramError);
    if (datagramError == EACCES) {
        reason += QStringLiteral(" (net.ipv4.ping_group_range)");
    }
    return reason + QStringLiteral(", raw ") + errorName(rawError);
}

void LinuxIcmpEcho::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_kind = SocketKind::None;
}

IcmpEchoResult LinuxIcmpEcho::Echo(const QString& address, const QByteArray& payload, int timeoutMilliseconds)
{
    if (m_fd < 0) {
        return { -1, EBADF };
    }
    const QByteArray text = address.toLatin1();
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    if (text.contains('\0') || inet_pton(AF_INET, text.constData(), &destination.sin_addr) != 1) {
        return { -1, EINVAL };
    }
    const uint32_t target = destination.sin_addr.s_addr;

    ++m_sequence;
    QByteArray request(static_cast<qsizetype>(IcmpHeaderSize), '\0');
    request += payload;
    auto* header = reinterpret_cast<uint8_t*>(request.data());
    header[0] = ICMP_ECHO;
    const uint16_t identifier = htons(m_identifier);
    const uint16_t sequence = htons(m_sequence);
    std::memcpy(header + 4, &identifier, sizeof identifier);
    std::memcpy(header + 6, &sequence, sizeof sequence);
    const uint16_t sum = checksum(header, static_cast<size_t>(request.size()));
    std::memcpy(header + 2, &sum, sizeof sum);

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(std::max(0, timeoutMilliseconds));
    ssize_t sent = -1;
    do {
        sent = sendto(m_fd,
                      request.constData(),
                      static_cast<size_t>(request.size()),
                      0,
                      reinterpret_cast<const sockaddr*>(&destination),
                      sizeof destination);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return { -1, errno };
    }

    for (;;) {
        const Clock::duration remaining = deadline - Clock::now();
        const bool late = remaining <= Clock::duration::zero();
        if (!late) {
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
            const timespec wait { static_cast<time_t>(nanoseconds / 1'000'000'000),
                                  static_cast<long>(nanoseconds % 1'000'000'000) };
            pollfd entry { m_fd, POLLIN, 0 };
            const int ready = ppoll(&entry, 1, &wait, nullptr);
            if (ready < 0 && errno != EINTR) {
                return { -1, errno };
            }
            if (ready <= 0) {
                continue;
            }
        }
        // Also once the time is up: a reply that came while this thread was not scheduled still counts.
        if (const auto result = takeQueued(target, start)) {
            if (result->milliseconds > 0) {
                return { std::min(result->milliseconds, std::max(1, timeoutMilliseconds)), 0 };
            }
            return *result;
        }
        if (late) {
            return { -1, ETIMEDOUT };
        }
    }
}

std::optional<IcmpEchoResult> LinuxIcmpEcho::takeQueued(uint32_t target, std::chrono::steady_clock::time_point start)
{
    if (m_kind == SocketKind::Datagram) {
        if (const int error = takeQueuedErrors(target)) {
            return IcmpEchoResult { -1, error };
        }
    }
    std::array<uint8_t, 2048> buffer {};
    int failures = 0;
    for (;;) {
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        const Clock::time_point arrival = Clock::now();
        if (received < 0) {
            // Other than an empty queue, a pending error of an earlier request, reported once.
            if (errno == EAGAIN || errno == EWOULDBLOCK || ++failures > 4) {
                return std::nullopt;
            }
            continue;
        }
        const auto length = std::min(static_cast<size_t>(received), buffer.size());
        size_t offset = 0;
        if (m_kind == SocketKind::Raw) {
            offset = ipHeaderLength(buffer.data(), length);
            if (offset == 0) {
                continue;
            }
        }
        const std::optional<int> outcome =
            classify(buffer.data() + offset, length - offset, from.sin_addr.s_addr, target);
        if (outcome) {
            return *outcome == 0 ? IcmpEchoResult { roundTripMilliseconds(arrival - start), 0 }
                                 : IcmpEchoResult { -1, *outcome };
        }
    }
}

std::optional<int> LinuxIcmpEcho::classify(const uint8_t* icmp, size_t length, uint32_t source, uint32_t target) const
{
    if (length < IcmpHeaderSize) {
        return std::nullopt;
    }
    const uint16_t identifier = htons(m_identifier);
    const uint16_t sequence = htons(m_sequence);
    if (icmp[0] == ICMP_ECHOREPLY && icmp[1] == 0) {
        const bool ours = readU16(icmp + 6) == sequence && source == target
                          && (m_kind == SocketKind::Datagram || readU16(icmp + 4) == identifier);
        return ours ? std::optional<int>(0) : std::nullopt;
    }
    if (m_kind != SocketKind::Raw || (icmp[0] != ICMP_DEST_UNREACH && icmp[0] != ICMP_TIME_EXCEEDED)) {
        return std::nullopt;
    }
    // An error quotes the offending request: its IP header and the first bytes of its ICMP header.
    const uint8_t* quoted = icmp + IcmpHeaderSize;
    const size_t quotedLength = length - IcmpHeaderSize;
    const size_t quotedHeader = ipHeaderLength(quoted, quotedLength);
    if (quotedHeader == 0 || quotedLength < quotedHeader + IcmpHeaderSize || quoted[9] != IPPROTO_ICMP) {
        return std::nullopt;
    }
    const uint8_t* request = quoted + quotedHeader;
    const bool ours = readU32(quoted + 16) == target && request[0] == ICMP_ECHO && readU16(request + 4) == identifier
                      && readU16(request + 6) == sequence;
    return ours ? std::optional<int>(errorCodeOf(icmp[0], icmp[1])) : std::nullopt;
}

int LinuxIcmpEcho::takeQueuedErrors(uint32_t target)
{
    int result = 0;
    for (;;) {
        std::array<uint8_t, 576> quoted {};
        alignas(cmsghdr) std::array<char, 512> control {};
        sockaddr_in destination {};
        iovec part { quoted.data(), quoted.size() };
        msghdr message {};
        message.msg_name = &destination;
        message.msg_namelen = sizeof destination;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        const ssize_t received = recvmsg(m_fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (received < 0) {
            return result;
        }
        // The quoted part is the request's ICMP header, as the kernel sent it.
        const bool ours = received >= static_cast<ssize_t>(IcmpHeaderSize) && quoted[0] == ICMP_ECHO
                          && readU16(quoted.data() + 6) == htons(m_sequence) && destination.sin_addr.s_addr == target;
        for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
            if (ours && result == 0 && item->cmsg_level == SOL_IP && item->cmsg_type == IP_RECVERR) {
                sock_extended_err error {};
                std::memcpy(&error, CMSG_DATA(item), sizeof error);
                result = static_cast<int>(error.ee_errno);
            }
        }
    }
}
