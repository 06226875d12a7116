/*
 * Runs many TCP connects at once and reports how and when each ended. Open creates the epoll
 * instance and an eventfd for waking; Start begins a connect under a caller's token, and Receive
 * waits for outcomes until a deadline. Pending connects live in m_connects and are found by the
 * token in their epoll event, while those that end within Start wait in m_ended. A socket is
 * closed once its result is known, so no connection is handed out.
 */
#include "platform/linux/LinuxTcpProbe.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Outside the range of tokens, which are 32 bits.
constexpr uint64_t WakeKey = UINT64_MAX;

QString connectErrorName(int error)
{
    const char* name = strerrorname_np(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}

void closeAbruptly(int fd)
{
    // A reset instead of a FIN: no TIME_WAIT left behind for each server of every pass.
    const linger abrupt { 1, 0 };
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    close(fd);
}

} // namespace

LinuxTcpProbe::~LinuxTcpProbe()
{
    Close();
}

// Returns nothing on success and an error text otherwise. May be called again: what was open is
// closed first, with its pending connects.
std::optional<QString> LinuxTcpProbe::Open()
{
    Close();
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        return QStringLiteral("epoll ") + connectErrorName(errno);
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake { EPOLLIN, { .u64 = WakeKey } };
    if (m_wake < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake) != 0) {
        const int error = errno;
        Close();
        return QStringLiteral("eventfd ") + connectErrorName(error);
    }
    return std::nullopt;
}

void LinuxTcpProbe::Close()
{
    for (const auto& [token, fd] : m_connects) {
        closeAbruptly(fd);
    }
    m_connects.clear();
    m_ended.clear();
    for (int* fd : { &m_wake, &m_epoll }) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

// A result of 0 means that the outcome comes through Receive, even for a refusal; other results
// are errno values and no outcome follows. The token must not have a connect under way, as its
// entry would be replaced.
int LinuxTcpProbe::Start(uint32_t token, const QString& address, uint16_t port)
{
    if (m_epoll < 0) {
        return EBADF;
    }
    const QByteArray text = address.toLatin1();
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    // inet_pton takes a dotted IPv4 address, not a host name. It stops at a NUL, so text after one
    // would otherwise pass unnoticed.
    if (text.contains('\0') || inet_pton(AF_INET, text.constData(), &destination.sin_addr) != 1) {
        return EINVAL;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return errno;
    }
    int result = 0;
    do {
        result = connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EINPROGRESS) {
        epoll_event watch { EPOLLOUT, { .u64 = token } };
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &watch) != 0) {
            const int error = errno;
            closeAbruptly(fd);
            return error;
        }
        m_connects[token] = fd;
        return 0;
    }
    // On loopback the answer, a connection or a refusal, often comes within connect itself.
    m_ended.push_back({ token, result == 0 ? 0 : errno, Clock::now() });
    closeAbruptly(fd);
    return 0;
}

std::vector<TcpProbeOutcome> LinuxTcpProbe::Receive(Clock::time_point deadline)
{
    std::vector<TcpProbeOutcome> outcomes = std::move(m_ended);
    m_ended.clear();
    if (m_epoll < 0) {
        return outcomes;
    }
    std::array<epoll_event, 64> events {};
    for (;;) {
        const auto remaining = std::max(Clock::duration::zero(), deadline - Clock::now());
        // Rounded up: waking before the deadline would only mean another round.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
        // With outcomes already in hand the wait is 0 and just gathers what else is ready.
        const int ready =
            epoll_wait(m_epoll,
                       events.data(),
                       static_cast<int>(events.size()),
                       outcomes.empty() ? static_cast<int>(std::min<int64_t>(milliseconds, INT32_MAX)) : 0);
        if (ready < 0 && errno != EINTR) {
            return outcomes;
        }
        // Taken before the events are handled, so that closing sockets does not add to the
        // measured times.
        const Clock::time_point arrival = Clock::now();
        bool woken = false;
        for (int i = 0; i < ready; ++i) {
            if (events[static_cast<size_t>(i)].data.u64 == WakeKey) {
                // Reading resets the eventfd; otherwise it would stay readable and end every later
                // wait at once.
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t taken = read(m_wake, &count, sizeof count);
                woken = true;
                continue;
            }
            const auto token = static_cast<uint32_t>(events[static_cast<size_t>(i)].data.u64);
            const auto found = m_connects.find(token);
            if (found == m_connects.end()) {
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            // SO_ERROR gives the connect's result: 0, or an errno value such as ECONNREFUSED.
            getsockopt(found->second, SOL_SOCKET, SO_ERROR, &error, &length);
            outcomes.push_back({ token, error, arrival });
            closeAbruptly(found->second);
            m_connects.erase(found);
        }
        if (woken || !outcomes.empty() || remaining == Clock::duration::zero()) {
            return outcomes;
        }
    }
}

void LinuxTcpProbe::Cancel(uint32_t token)
{
    if (const auto found = m_connects.find(token); found != m_connects.end()) {
        closeAbruptly(found->second);
        m_connects.erase(found);
    }
    // The connect may have ended within Start already; its outcome must not show up in the next
    // Receive.
    std::erase_if(m_ended, [token](const TcpProbeOutcome& outcome) { return outcome.token == token; });
}

// The eventfd keeps its count, so a Wake before Receive is not lost: the next Receive returns
// without waiting for its deadline.
void LinuxTcpProbe::Wake()
{
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    }
}
