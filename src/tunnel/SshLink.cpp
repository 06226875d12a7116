/*
 * Drives libssh in non-blocking mode: a step calls the library, and while that answers SSH_AGAIN,
 * wait polls the session's socket together with the wake descriptor before the same call is
 * repeated. Handshake must succeed before the server key is read or the login is tried, and the
 * command channel needs the login. A failing step leaves its reason in m_error and releases
 * nothing; Close does that, at the latest from the destructor.
 */
#include "tunnel/SshLink.h"

#include "app/SystemErrorText.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

namespace {

// Both algorithms sign with an RSA key, the one kind that ServerKeyLine exports.
constexpr char HostKeyAlgorithms[] = "rsa-sha2-512,rsa-sha2-256";
constexpr std::chrono::milliseconds InteractiveLimit(3000);

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

/** Finds a vanished network in minutes rather than at the next write. */
void keepAlive(int fd)
{
    const int on = 1;
    // An idle connection is probed after 60 seconds, then every 10; six unanswered probes end it
    // after about 60 + 6 * 10 = 120 seconds. Results are ignored because the socket also works
    // without these settings.
    const int idleSeconds = 60;
    const int intervalSeconds = 10;
    const int probes = 6;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

SshLink::SshLink(int wakeFd)
    : m_wakeFd(wakeFd)
{
}

SshLink::~SshLink()
{
    Close();
}

bool SshLink::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool SshLink::failWithSessionError(const QString& step)
{
    return fail(QStringLiteral("%1: %2").arg(step, QString::fromUtf8(ssh_get_error(m_session))));
}

// Returns true when the caller should repeat its libssh call, false with m_error set when it
// should give up.
bool SshLink::wait(const Deadline& deadline)
{
    while (true) {
        short events = POLLIN;
        // Write readiness is asked for only while libssh has unsent data. A socket is writable
        // nearly all the time, so asking without need would make poll return at once and the
        // caller's loop spin.
        if ((ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING) != 0) {
            events |= POLLOUT;
        }
        pollfd fds[2] = { { ssh_get_fd(m_session), events, 0 }, { m_wakeFd, POLLIN, 0 } };
        const int ready = ::poll(fds, 2, deadline.RemainingMs());
        // A signal only restarts the wait, and the remaining time is computed afresh, so
        // interruptions do not stretch the deadline.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return fail(SystemErrorText(errno));
        }
        // Looked at before the timeout and the socket, so a cancellation wins when several are
        // due. The descriptor is not read here; it stays readable and ends later waits as well.
        if (fds[1].revents != 0) {
            return fail(QStringLiteral("cancelled"));
        }
        if (ready == 0) {
            return fail(QStringLiteral("timed out"));
        }
        // The socket's own events are not examined: an error or hang-up also comes here, and the
        // next libssh call meets it.
        return true;
    }
}

bool SshLink::Handshake(UniqueFd socket, const QString& host, const Deadline& deadline)
{
    // Ownership passes to the link even if a later step fails.
    m_socket = std::move(socket);
    keepAlive(m_socket.Get());
    // The duplicate shares the file status flags with m_socket, so setNonBlocking on one
    // descriptor takes effect on both.
    m_sessionFd = ::fcntl(m_socket.Get(), F_DUPFD_CLOEXEC, 0);
    if (m_sessionFd < 0) {
        return fail(SystemErrorText(errno));
    }
    m_session = ssh_new();
    if (m_session == nullptr) {
        return fail(QStringLiteral("no SSH session"));
    }
    const QByteArray hostName = host.toUtf8();
    // Keeps the ssh configuration files of the user and the system from changing the options set
    // here. As libssh also receives a connected descriptor, it does not dial the host itself.
    const bool processConfig = false;
    const int noDelay = 1;
    // Host keys are pinned by the caller, so no known_hosts file takes part.
    if (ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) != SSH_OK
        || ssh_options_set(m_session, SSH_OPTIONS_HOST, hostName.constData()) != SSH_OK
        || ssh_options_set(m_session, SSH_OPTIONS_FD, &m_sessionFd) != SSH_OK
        || ssh_options_set(m_session, SSH_OPTIONS_HOSTKEYS, HostKeyAlgorithms) != SSH_OK
        || ssh_options_set(m_session, SSH_OPTIONS_NODELAY, &noDelay) != SSH_OK
        || ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK
        || ssh_options_set(m_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK) {
        return failWithSessionError(QStringLiteral("SSH options"));
    }
    ssh_set_blocking(m_session, 0);
    while (true) {
        const int result = ssh_connect(m_session);
        // libssh makes the socket blocking once connected; a full send buffer must not stall the thread.
        setNonBlocking(m_socket.Get());
        if (result == SSH_OK) {
            return true;
        }
        if (result != SSH_AGAIN) {
            return failWithSessionError(QStringLiteral("SSH handshake"));
        }
        if (!wait(deadline)) {
            // The new text is built from the old m_error before replacing it: "timed out" becomes
            // "SSH handshake: timed out".
            return fail(QStringLiteral("SSH handshake: %1").arg(m_error));
        }
    }
}

QByteArray SshLink::ServerKeyLine() const
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK) {
        return {};
    }
    char* base64 = nullptr;
    const bool rsa = ssh_key_type(key) == SSH_KEYTYPE_RSA;
    // A key of another type is treated as a failed export, so both cases share the empty return
    // and have no text to free.
    const int exported = rsa ? ssh_pki_export_pubkey_base64(key, &base64) : SSH_ERROR;
    ssh_key_free(key);
    if (exported != SSH_OK) {
        return {};
    }
    const QByteArray line = QByteArrayLiteral("ssh-rsa ") + QByteArray(base64);
    ssh_string_free_char(base64);
    return line;
}

bool SshLink::Authenticate(const char* user, ssh_key key, const Deadline& deadline)
{
    // The user name has to be set as an option, because the login call below passes null in its
    // place.
    if (ssh_options_set(m_session, SSH_OPTIONS_USER, user) != SSH_OK) {
        return failWithSessionError(QStringLiteral("SSH options"));
    }
    while (true) {
        const int result = ssh_userauth_publickey(m_session, nullptr, key);
        if (result == SSH_AUTH_SUCCESS) {
            return true;
        }
        // SSH_AUTH_PARTIAL means that the key was accepted but the server wants a further method.
        // There is none to offer, so it counts as a refusal.
        if (result == SSH_AUTH_DENIED || result == SSH_AUTH_PARTIAL) {
            return fail(QStringLiteral("the server refused the account key"));
        }
        if (result != SSH_AUTH_AGAIN) {
            return failWithSessionError(QStringLiteral("SSH authentication"));
        }
        if (!wait(deadline)) {
            return fail(QStringLiteral("SSH authentication: %1").arg(m_error));
        }
    }
}

bool SshLink::MakeInteractive(const Deadline& deadline)
{
    // The smaller limit applies: with 10000 ms left the command gets 3000, with 1200 left it gets
    // 1200. This optional step thus cannot use up a long deadline.
    const Deadline limit(std::min(InteractiveLimit, std::chrono::milliseconds(deadline.RemainingMs())));
    ssh_channel channel = ssh_channel_new(m_session);
    if (channel == nullptr) {
        return failWithSessionError(QStringLiteral("session channel"));
    }
    int result = SSH_AGAIN;
    // When wait gives up, result is still SSH_AGAIN, so the exec request is skipped and the method
    // returns false.
    while ((result = ssh_channel_open_session(channel)) == SSH_AGAIN && wait(limit)) { }
    if (result == SSH_OK) {
        while ((result = ssh_channel_request_exec(channel, "true")) == SSH_AGAIN && wait(limit)) { }
    }
    // Only SSH_ERROR takes its text from libssh. After SSH_AGAIN, m_error already holds wait's
    // reason, which must not be overwritten.
    if (result == SSH_ERROR) {
        failWithSessionError(QStringLiteral("session channel"));
    }
    // The command's own end does not matter; freeing closes the channel without waiting.
    ssh_channel_free(channel);
    return result == SSH_OK;
}

bool SshLink::IsAlive() const
{
    // Without a session, as before Handshake or after Close, the link counts as dead.
    return m_session != nullptr && ssh_is_connected(m_session) != 0
           && (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

void SshLink::Close()
{
    // May be called repeatedly, since each handle is reset once released. m_socket goes last
    // because the comparison below needs it open.
    if (m_session != nullptr) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    if (m_sessionFd >= 0) {
        // Our own descriptor keeps the socket alive, so the same inode means libssh left its duplicate open.
        struct stat own {
        };
        struct stat duplicate {
        };
        // If libssh has closed its duplicate, another thread may have been given the same number
        // for a different file. Closing by number alone would then close that file, hence the
        // comparison of inode and device.
        if (::fstat(m_socket.Get(), &own) == 0 && ::fstat(m_sessionFd, &duplicate) == 0
            && own.st_ino == duplicate.st_ino && own.st_dev == duplicate.st_dev) {
            ::close(m_sessionFd);
        }
        m_sessionFd = -1;
    }
    m_socket.Reset();
}
