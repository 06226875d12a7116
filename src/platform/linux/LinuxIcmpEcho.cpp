#include "platform/linux/LinuxIcmpEcho.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>

namespace {

/** A message for recvmsg into part, with the peer's address and the control data beside it. */
msghdr messageInto(sockaddr_in& peer, iovec& part, char* control, size_t controlSize)
{
    msghdr message {};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = controlSize;
    return message;
}

using Clock = std::chrono::steady_clock;

constexpr size_t IcmpHeaderSize = 8;
constexpr size_t MinimumIpHeaderSize = 20;
// Room for the replies to a full window of requests (PingPass::Window) that arrive before they are read,
// as all do on loopback; without privilege the kernel caps it at net.core.rmem_max, and doubles that.
constexpr int ReceiveBufferBytes = 1 << 20;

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

QString addressText(uint32_t address)
{
    std::array<char, INET_ADDRSTRLEN> text {};
    inet_ntop(AF_INET, &address, text.data(), text.size());
    return QString::fromLatin1(text.data());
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

uint16_t nextIdentifier()
{
    // Each raw socket of the process gets its own identifier, so that it can tell its replies apart.
    static std::atomic<uint16_t> next { static_cast<uint16_t>(QRandomGenerator::global()->generate()) };
    return next.fetch_add(1);
}

/** How far the steady clock is ahead of the real-time one, which the kernel's arrival stamps use. */
Clock::duration realToSteady()
{
    timespec real {};
    clock_gettime(CLOCK_REALTIME, &real);
    const auto realNow = std::chrono::seconds(real.tv_sec) + std::chrono::nanoseconds(real.tv_nsec);
    return Clock::now().time_since_epoch() - std::chrono::duration_cast<Clock::duration>(realNow);
}

/**
 * When the kernel took the packet in: a reply that waited in the queue while this thread was not
 * scheduled keeps its true round trip, and one that came in time is not taken for a late one.
 */
Clock::time_point arrivalOf(msghdr& message, Clock::duration offset)
{
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp {};
            std::memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
            const auto real = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
            return Clock::time_point(std::chrono::duration_cast<Clock::duration>(real) + offset);
        }
    }
    return Clock::now();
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

/** The kernel's own identifier for a datagram socket: the port it binds it to. */
std::optional<uint16_t> bindIdentifier(int fd)
{
    sockaddr_in local {};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return std::nullopt;
    }
    return ntohs(local.sin_port);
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
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        return QStringLiteral("eventfd ") + errorName(errno);
    }
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    int datagramError = errno;
    if (m_fd >= 0) {
        if (const auto identifier = bindIdentifier(m_fd)) {
            m_kind = SocketKind::Datagram;
            m_identifier = *identifier;
            // ICMP errors about our requests arrive only through the error queue.
            const int on = 1;
            setsockopt(m_fd, SOL_IP, IP_RECVERR, &on, sizeof on);
        } else {
            datagramError = errno;
            close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd < 0) {
        m_fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (m_fd >= 0) {
            m_kind = SocketKind::Raw;
            // A raw socket sees all ICMP traffic; wake up only for what can concern a request.
            icmp_filter filter { ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED)) };
            setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
            attachIdentifierFilter(m_fd, m_identifier);
        }
    }
    if (m_fd >= 0) {
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
        return std::nullopt;
    }
    const int rawError = errno;
    Close();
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
    if (m_wake >= 0) {
        close(m_wake);
        m_wake = -1;
    }
    m_kind = SocketKind::None;
}

int LinuxIcmpEcho::Send(const QString& address, uint16_t sequence, const QByteArray& payload)
{
    if (m_fd < 0) {
        return EBADF;
    }
    const QByteArray text = address.toLatin1();
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    if (text.contains('\0') || inet_pton(AF_INET, text.constData(), &destination.sin_addr) != 1) {
        return EINVAL;
    }

    QByteArray request(static_cast<qsizetype>(IcmpHeaderSize), '\0');
    request += payload;
    auto* header = reinterpret_cast<uint8_t*>(request.data());
    header[0] = ICMP_ECHO;
    const uint16_t identifier = htons(m_identifier);
    const uint16_t sequenceField = htons(sequence);
    std::memcpy(header + 4, &identifier, sizeof identifier);
    std::memcpy(header + 6, &sequenceField, sizeof sequenceField);
    const uint16_t sum = checksum(header, static_cast<size_t>(request.size()));
    std::memcpy(header + 2, &sum, sizeof sum);

    ssize_t sent = -1;
    do {
        sent = sendto(m_fd,
                      request.constData(),
                      static_cast<size_t>(request.size()),
                      MSG_DONTWAIT,
                      reinterpret_cast<const sockaddr*>(&destination),
                      sizeof destination);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

std::vector<IcmpEchoReply> LinuxIcmpEcho::Receive(Clock::time_point deadline)
{
    std::vector<IcmpEchoReply> replies;
    if (m_fd < 0) {
        return replies;
    }
    for (;;) {
        const auto remaining = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
        const timespec wait { static_cast<time_t>(nanoseconds / 1'000'000'000),
                              static_cast<long>(nanoseconds % 1'000'000'000) };
        std::array<pollfd, 2> entries { { { m_fd, POLLIN, 0 }, { m_wake, POLLIN, 0 } } };
        const int ready = ppoll(entries.data(), entries.size(), &wait, nullptr);
        if (ready < 0 && errno != EINTR) {
            return replies;
        }
        const bool woken = ready > 0 && (entries[1].revents & POLLIN) != 0;
        if (woken) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t taken = read(m_wake, &count, sizeof count);
        }
        // Also once the time is up: what came while this thread was not scheduled was in time.
        takeQueued(replies);
        if (woken || !replies.empty() || remaining == Clock::duration::zero()) {
            return replies;
        }
    }
}

void LinuxIcmpEcho::Wake()
{
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    }
}

void LinuxIcmpEcho::takeQueued(std::vector<IcmpEchoReply>& replies)
{
    const Clock::duration toSteady = realToSteady();
    if (m_kind == SocketKind::Datagram) {
        takeQueuedErrors(replies, toSteady);
    }
    std::array<uint8_t, 2048> buffer {};
    int failures = 0;
    for (;;) {
        sockaddr_in from {};
        alignas(cmsghdr) std::array<char, 128> control {};
        iovec part { buffer.data(), buffer.size() };
        msghdr message = messageInto(from, part, control.data(), control.size());
        const ssize_t received = recvmsg(m_fd, &message, MSG_DONTWAIT);
        if (received < 0) {
            // Other than an empty queue, a pending error of an earlier request, reported once.
            if (errno == EAGAIN || errno == EWOULDBLOCK || ++failures > 4) {
                return;
            }
            continue;
        }
        const auto length = std::min(static_cast<size_t>(received), buffer.size());
        size_t ipHeader = 0;
        if (m_kind == SocketKind::Raw) {
            ipHeader = ipHeaderLength(buffer.data(), length);
            if (ipHeader == 0) {
                continue;
            }
        }
        IcmpEchoReply reply;
        if (classify(buffer.data() + ipHeader, length - ipHeader, from.sin_addr.s_addr, reply)) {
            reply.arrival = arrivalOf(message, toSteady);
            replies.push_back(std::move(reply));
        }
    }
}

bool LinuxIcmpEcho::classify(const uint8_t* icmp, size_t length, uint32_t source, IcmpEchoReply& reply) const
{
    if (length < IcmpHeaderSize) {
        return false;
    }
    if (icmp[0] == ICMP_ECHOREPLY && icmp[1] == 0) {
        reply.address = addressText(source);
        reply.identifier = ntohs(readU16(icmp + 4));
        reply.sequence = ntohs(readU16(icmp + 6));
        return true;
    }
    if (m_kind != SocketKind::Raw || (icmp[0] != ICMP_DEST_UNREACH && icmp[0] != ICMP_TIME_EXCEEDED)) {
        return false;
    }
    // An error quotes the offending request: its IP header and the first bytes of its ICMP header.
    const uint8_t* quoted = icmp + IcmpHeaderSize;
    const size_t quotedLength = length - IcmpHeaderSize;
    const size_t quotedHeader = ipHeaderLength(quoted, quotedLength);
    if (quotedHeader == 0 || quotedLength < quotedHeader + IcmpHeaderSize || quoted[9] != IPPROTO_ICMP) {
        return false;
    }
    const uint8_t* request = quoted + quotedHeader;
    if (request[0] != ICMP_ECHO) {
        return false;
    }
    reply.address = addressText(readU32(quoted + 16));
    reply.identifier = ntohs(readU16(request + 4));
    reply.sequence = ntohs(readU16(request + 6));
    reply.errorCode = errorCodeOf(icmp[0], icmp[1]);
    return true;
}

void LinuxIcmpEcho::takeQueuedErrors(std::vector<IcmpEchoReply>& replies, Clock::duration toSteady)
{
    for (;;) {
        std::array<uint8_t, 576> quoted {};
        alignas(cmsghdr) std::array<char, 512> control {};
        sockaddr_in destination {};
        iovec part { quoted.data(), quoted.size() };
        msghdr message = messageInto(destination, part, control.data(), control.size());
        const ssize_t received = recvmsg(m_fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (received < 0) {
            return;
        }
        // The quoted part is the request's ICMP header, as the kernel sent it.
        if (received < static_cast<ssize_t>(IcmpHeaderSize) || quoted[0] != ICMP_ECHO) {
            continue;
        }
        IcmpEchoReply reply;
        reply.address = addressText(destination.sin_addr.s_addr);
        reply.identifier = ntohs(readU16(quoted.data() + 4));
        reply.sequence = ntohs(readU16(quoted.data() + 6));
        reply.arrival = arrivalOf(message, toSteady);
        for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
            if (item->cmsg_level == SOL_IP && item->cmsg_type == IP_RECVERR) {
                sock_extended_err error {};
                std::memcpy(&error, CMSG_DATA(item), sizeof error);
                reply.errorCode = static_cast<int>(error.ee_errno);
            }
        }
        if (reply.errorCode != 0) {
            replies.push_back(std::move(reply));
        }
    }
}
