/*
 * Opens a TCP connection to a host, directly or through an HTTP proxy's CONNECT request, within
 * one deadline that covers name lookup, connecting and the proxy exchange together. Connect
 * resolves the host and tries its addresses in order; ConnectThroughProxy calls Connect for the
 * proxy, sends the request, reads the answer and hands back the same socket. The sockets are
 * non-blocking, so each step that would block goes through waitFor, which also watches the wake
 * descriptor and so lets another thread cancel. A failure yields an empty descriptor and leaves
 * its text in m_error, which outer steps extend with the host or proxy concerned.
 */
#include "tunnel/SocketDialer.h"

#include "app/Base64.h"
#include "app/ControlCharacters.h"
#include "app/HostAddress.h"
#include "app/SystemErrorText.h"

#include <QByteArray>
#include <QList>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace {

constexpr int ResponseHeadLimit = 16 * 1024;

/** A lookup whose result may outlive the caller who stopped waiting for it. */
struct NameLookup {
    // Guards the fields below, which the lookup thread writes and the waiting caller reads. Both
    // hold the struct through a shared_ptr, so whichever lets go last frees it, along with an
    // address list nobody collected.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    int status = 0;
    SocketDialer::AddressList result;
};

/** host:port as CONNECT and Host want it, IPv6 addresses in brackets. */
QByteArray authority(const QString& host, uint16_t port)
{
    // The brackets keep the port's colon apart from those of the address: "::1" with port 22
    // becomes "[::1]:22", while "example.org" becomes "example.org:22". A name already in brackets
    // is left as it is.
    const QByteArray name = host.toUtf8();
    const QByteArray bracketed = name.contains(':') && !name.startsWith('[') ? '[' + name + ']' : name;
    return bracketed + ':' + QByteArray::number(port);
}

} // namespace

void SocketDialer::AddressListDeleter::operator()(addrinfo* list) const
{
    freeaddrinfo(list);
}

SocketDialer::SocketDialer(const Deadline& deadline, int wakeFd)
    : m_deadline(deadline)
    , m_wakeFd(wakeFd)
{
}

bool SocketDialer::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool SocketDialer::woken() const
{
    // The zero timeout makes this a mere look. Nothing is read from the descriptor, so it stays
    // readable and later waits are cancelled too.
    pollfd wake { m_wakeFd, POLLIN, 0 };
    return ::poll(&wake, 1, 0) > 0;
}

bool SocketDialer::waitFor(int fd, short events)
{
    while (true) {
        // Both entries are rebuilt and the remaining time is asked for again on each round, so a
        // signal that interrupts poll does not extend the deadline.
        pollfd fds[2] = { { fd, events, 0 }, { m_wakeFd, POLLIN, 0 } };
        const int ready = ::poll(fds, 2, m_deadline.RemainingMs());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return fail(SystemErrorText(errno));
        }
        // Checked before the timeout and before fd itself, so a cancellation wins when several
        // things happen at once.
        if (fds[1].revents != 0) {
            return fail(QStringLiteral("cancelled"));
        }
        if (ready == 0) {
            return fail(QStringLiteral("timed out"));
        }
        // Also reached when poll reports an error or hang-up on fd; the caller learns of that from
        // its next call on the socket.
        return true;
    }
}

SocketDialer::AddressList SocketDialer::resolve(const QString& host, uint16_t port)
{
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    // An address literal is converted here without any network query, so it needs no thread and no
    // waiting.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* numeric = nullptr;
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &numeric) == 0) {
        return AddressList(numeric);
    }
    // The resolver has no time limit of its own, so it runs on a thread that may outlive this wait.
    auto lookup = std::make_shared<NameLookup>();
    // The lambda holds copies and the shared lookup but not this, because the thread may still be
    // running when the dialer is gone.
    std::thread([lookup, name, service] {
        addrinfo nameHints {};
        nameHints.ai_socktype = SOCK_STREAM;
        nameHints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(name.constData(), service.constData(), &nameHints, &found);
        std::lock_guard guard(lookup->lock);
        lookup->status = status;
        // After a failed call found is not a list to be freed, so only a successful one is taken
        // over.
        lookup->result.reset(status == 0 ? found : nullptr);
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock guard(lookup->lock);
    // done is tested before the deadline, so a result that has already arrived is used even if
    // time has just run out. Testing it in a loop also covers spurious wake-ups.
    while (!lookup->done) {
        if (m_deadline.Passed() || woken()) {
            fail(QStringLiteral("no address for %1 in time").arg(host));
            return {};
        }
        // A condition wait cannot watch the wake descriptor, so look at it now and then.
        lookup->finished.wait_for(guard, std::chrono::milliseconds(std::min(50, m_deadline.RemainingMs())));
    }
    if (lookup->status != 0) {
        fail(QStringLiteral("no address for %1: %2").arg(host, QString::fromUtf8(gai_strerror(lookup->status))));
        return {};
    }
    return std::move(lookup->result);
}

UniqueFd SocketDialer::Connect(const QString& host, uint16_t port)
{
    AddressList addresses = resolve(host, port);
    if (!addresses) {
        return {};
    }
    m_error = QStringLiteral("no address for %1").arg(host);
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
        UniqueFd socket(::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
        if (!socket.IsValid()) {
            fail(SystemErrorText(errno));
            continue;
        }
        if (::connect(socket.Get(), address->ai_addr, address->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                fail(QStringLiteral("%1:%2: %3").arg(host, QString::number(port), SystemErrorText(errno)));
                continue;
            }
            // The deadline and the wake descriptor apply to the whole attempt, so a failed wait
            // ends it instead of moving on to the next address as a refused connection does.
            if (!waitFor(socket.Get(), POLLOUT)) {
                m_error = QStringLiteral("%1:%2: %3").arg(host, QString::number(port), m_error);
                return {};
            }
            // A writable socket only means that the attempt is over; SO_ERROR tells whether it
            // succeeded.
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                fail(QStringLiteral("%1:%2: %3")
                         .arg(host, QString::number(port), SystemErrorText(error != 0 ? error : errno)));
                continue;
            }
        }
        const int on = 1;
        ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // An earlier address may have failed and left its text, for example when the first was
        // refused and the second accepted.
        m_error.clear();
        return socket;
    }
    return {};
}

bool SocketDialer::sendAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // May take only part of the data, hence the running offset. MSG_NOSIGNAL turns a
        // connection closed by the peer into an EPIPE error instead of a SIGPIPE, which would by
        // default end the process.
        const ssize_t sent = ::send(fd, data.constData() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += sent;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT)) {
                return false;
            }
        } else if (sent < 0 && errno != EINTR) {
            return fail(SystemErrorText(errno));
        }
    }
    return true;
}

bool SocketDialer::readResponseHead(int fd, QByteArray& head)
{
    // Only the answer itself is taken from the socket: the SSH server's greeting may follow it at once.
    char peeked[2048];
    while (true) {
        const ssize_t available = ::recv(fd, peeked, sizeof peeked, MSG_PEEK);
        if (available == 0) {
            return fail(QStringLiteral("the proxy closed the connection"));
        }
        if (available < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!waitFor(fd, POLLIN)) {
                    return false;
                }
            } else if (errno != EINTR) {
                return fail(SystemErrorText(errno));
            }
            continue;
        }
        // The blank line may be split between two reads, so the search goes back three bytes. With
        // 100 bytes in head ending in "\r\n\r" and "\nSSH-" peeked, it starts at 97, finds the end
        // at 97 and takes 97 + 4 - 100 = 1 byte, leaving "SSH-" in the socket.
        const qsizetype searchFrom = std::max<qsizetype>(0, head.size() - 3);
        QByteArray seen = head + QByteArray(peeked, available);
        const qsizetype end = seen.indexOf("\r\n\r\n", searchFrom);
        const qsizetype take = end >= 0 ? end + 4 - head.size() : available;
        // The peeked bytes are still queued, so this returns exactly take bytes as long as nothing
        // else reads from the socket.
        const ssize_t taken = ::recv(fd, peeked, take, 0);
        if (taken != take) {
            return fail(QStringLiteral("reading the proxy's answer failed"));
        }
        head.append(peeked, taken);
        if (end >= 0) {
            return true;
        }
        // Tested after the end of the head, so an answer that completes in the chunk crossing the
        // limit is still accepted; head never grows beyond 16384 + 2048 bytes.
        if (head.size() > ResponseHeadLimit) {
            return fail(QStringLiteral("the proxy's answer is too long"));
        }
    }
}

UniqueFd SocketDialer::ConnectThroughProxy(const QString& proxyHost,
                                           int32_t proxyPort,
                                           const QString& user,
                                           const QString& password,
                                           const QString& host,
                                           uint16_t port)
{
    // Must come before the cast to 16 bits below, which would turn 65558 into port 22.
    if (proxyPort <= 0 || proxyPort > 65535) {
        fail(QStringLiteral("no valid port for the proxy %1").arg(proxyHost));
        return {};
    }
    // The target goes into the request's lines.
    if (!IsHostNameOrAddress(host)) {
        fail(QStringLiteral("%1 is not a host name or an IP address").arg(EscapeControlCharacters(host)));
        return {};
    }
    UniqueFd socket = Connect(proxyHost, static_cast<uint16_t>(proxyPort));
    if (!socket.IsValid()) {
        // A connect error already names the host and port, so only the word is put in front; the
        // send and read errors further down carry no address and get both.
        m_error = QStringLiteral("proxy %1").arg(m_error);
        return {};
    }
    const QByteArray target = authority(host, port);
    const QByteArray credentials = (user + QLatin1Char(':') + password).toUtf8();
    const std::string encoded = Base64EncodeText(
        std::span(reinterpret_cast<const uint8_t*>(credentials.constData()), static_cast<size_t>(credentials.size())));
    const QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: Basic "
                               + QByteArray::fromStdString(encoded) + "\r\n\r\n";
    QByteArray head;
    if (!sendAll(socket.Get(), request) || !readResponseHead(socket.Get(), head)) {
        m_error = QStringLiteral("proxy %1:%2: %3").arg(proxyHost, QString::number(proxyPort), m_error);
        return {};
    }
    // The head ends with a blank line, so a first "\r\n" is certain to be found.
    const QByteArray statusLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> words = statusLine.split(' ');
    bool numeric = false;
    const int status = words.size() >= 2 ? words[1].toInt(&numeric) : 0;
    // Any 2xx status means the tunnel is open: "HTTP/1.1 200 OK" gives 200 and passes, "HTTP/1.1
    // 407 Proxy Authentication Required" gives 407 and is reported as refused. A line without a
    // numeric second word is refused as well.
    if (!statusLine.startsWith("HTTP/") || !numeric || status < 200 || status > 299) {
        fail(QStringLiteral("proxy %1:%2 refused: %3")
                 .arg(proxyHost, QString::number(proxyPort), QString::fromLatin1(statusLine.left(200))));
        return {};
    }
    // From here on the socket carries the target's own bytes, the first of which may already be
    // waiting. It is still non-blocking.
    return socket;
}
