/*
 * Runs a tunnel from dialing to closing on a worker thread, while the public calls steer that
 * thread through atomic flags and an eventfd. Start loads the account key and hands a job to run,
 * which dials, shakes hands, compares the host key, logs in, opens the local port and then stays
 * in the relay until that ends. A caller sets its flag first and wakes second, because the worker
 * looks at the flags once the descriptor has ended its wait. m_control keeps Start, Stop and
 * Retire from overlapping; m_stateLock covers what the worker shares with Join and Retire.
 */
#include "tunnel/SshConnection.h"

#include "app/ControlCharacters.h"
#include "app/HostAddress.h"
#include "app/IntegerText.h"
#include "app/HostKeyFiles.h"
#include "app/KeyFolder.h"
#include "app/Log.h"
#include "tunnel/Deadline.h"
#include "tunnel/ForwardingRelay.h"
#include "tunnel/KeyFiles.h"
#include "tunnel/SocketDialer.h"
#include "tunnel/SshLink.h"

#include <QDir>
#include <QFile>

#include <libssh/libssh.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

constexpr qint64 AccountKeyLimit = 10240;
// A stored host key has at most 1023 bytes; the byte beyond makes any longer file differ.
constexpr qint64 HostKeyLimit = 1024;
constexpr char SshUser[] = "puser";
// Longer than the local proxy waits for a client's next request when it holds no connection here.
constexpr std::chrono::milliseconds RetireQuietTime { 2000 };

using KeyPointer = std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)>;

} // namespace

// Holds its own copies of Start's arguments, since run goes on using them after Start has
// returned.
struct SshConnection::Job {
    MessageTarget<ITunnelListener> window;
    ServerInfo server;
    uint16_t localPort = 0;
    InternalProxyInfo proxy;
    bool alternativePort = false;
    KeyPointer key { nullptr, &ssh_key_free };
};

SshConnection::SshConnection(QString workingFolder, uint16_t alternativeSshPort, TunnelLimits limits)
    : m_workingFolder(std::move(workingFolder))
    , m_alternativeSshPort(alternativeSshPort)
    , m_limits(limits)
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

SshConnection::~SshConnection()
{
    // The jthread's own stop request would not end run, which takes no stop token, so the flag and
    // the wake-up do it before the members go. m_abort also keeps run from posting OnTunnelDown.
    std::lock_guard control(m_control);
    m_abort = true;
    wake();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_connected = false;
}

void SshConnection::wake() const
{
    // Adds to the eventfd's counter, which stays readable until someone reads it, so a wake-up
    // sent before the worker starts to poll is not lost. The result can be ignored: a write
    // refused because the counter is full finds the descriptor readable already.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake.Get(), &one, sizeof one);
}

void SshConnection::setRunning(bool running)
{
    {
        // Changed under the lock so that Join cannot test the old value and then sleep through the
        // notification.
        std::lock_guard guard(m_stateLock);
        m_running = running;
    }
    m_stateChanged.notify_all();
}

bool SshConnection::Start(MessageTarget<ITunnelListener> window,
                          const ServerInfo& server,
                          uint16_t localPort,
                          const InternalProxyInfo& internalProxy,
                          bool alternativePort)
{
    std::lock_guard control(m_control);
    if (m_running || m_connected) {
        return false;
    }
    if (!m_wake.IsValid()) {
        LogError(QStringLiteral("SSH tunnel: no wake-up descriptor"));
        return false;
    }
    QFile keyFile(KeyFolder::FilePath(m_workingFolder, QString::fromUtf16(KeyFolder::AccountKey)));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        LogError(QStringLiteral("SSH tunnel: no account key"));
        return false;
    }
    // A file beyond the limit is cut off there, and the part that was read must still parse as a
    // key. No passphrase or callback is given, so an encrypted key does not load.
    const QByteArray keyText = keyFile.read(AccountKeyLimit);
    ssh_key loaded = nullptr;
    if (ssh_pki_import_privkey_base64(keyText.constData(), nullptr, nullptr, nullptr, &loaded) != SSH_OK) {
        LogError(QStringLiteral("SSH tunnel: the account key cannot be loaded"));
        return false;
    }
    KeyPointer key(loaded, &ssh_key_free);

    // Both flags are down, so an earlier worker is at most finishing its last steps. It may still
    // read m_abort there, which is why the join comes before the flags are reset.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // One read sets the counter back to zero; without it, a wake-up left from the last Stop would
    // cancel the new attempt at its first wait. The descriptor is non-blocking, so reading an
    // empty counter returns at once.
    uint64_t pending = 0;
    [[maybe_unused]] const ssize_t drained = ::read(m_wake.Get(), &pending, sizeof pending);
    m_abort = false;
    m_stopWanted = false;
    m_retireLimitMs = 0;
    m_forwardingEnded = false;
    // Raised before the thread exists, so a Join right after Start really waits for the attempt.
    setRunning(true);
    auto job = std::make_unique<Job>(Job { window, server, localPort, internalProxy, alternativePort, std::move(key) });
    m_worker = std::jthread([this, job = std::move(job)] { run(*job); });
    return true;
}

bool SshConnection::Stop()
{
    std::lock_guard control(m_control);
    if (!m_connected && !m_running) {
        return false;
    }
    // An attempt that is given up reports nothing more.
    const bool connecting = !m_connected;
    // Only an unfinished attempt needs m_abort, which silences the report in run's fail. An
    // established tunnel is ended by m_stopWanted.
    if (connecting) {
        m_abort = true;
    }
    m_stopWanted = true;
    wake();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_connected = false;
    LogInfo(connecting ? QStringLiteral("SSH tunnel: the attempt was given up")
                       : QStringLiteral("SSH tunnel: stopped"));
    return true;
}

void SshConnection::Retire(std::chrono::milliseconds limit)
{
    std::lock_guard control(m_control);
    {
        // Retire and the end of run meet under this lock. Either run has already set
        // m_forwardingEnded and m_connected is cleared here, or run will find the limit set and
        // clear it itself. Without the lock both could miss each other and leave m_connected set.
        std::lock_guard guard(m_stateLock);
        if (!m_connected || m_retireLimitMs.load() > 0) {
            return;
        }
        // The connection was lost before: there is nothing left to let finish.
        if (m_forwardingEnded) {
            m_connected = false;
            return;
        }
        // Zero means not retiring, so a limit of 0 ms is stored as 1. The test above lets the
        // first limit stand when Retire is called again.
        m_retireLimitMs = std::max<std::chrono::milliseconds::rep>(limit.count(), 1);
    }
    wake();
}

void SshConnection::Join()
{
    std::unique_lock guard(m_stateLock);
    m_stateChanged.wait(guard, [this] { return !m_running.load(); });
}

bool SshConnection::hostKeyMatches(const QString& host, const QByteArray& serverKeyLine) const
{
    // The host becomes a file name below, so it has to pass both checks before anything is read.
    if (!IsHostNameOrAddress(host) || !KeyFolder::IsHostKeyFileName(host)) {
        return false;
    }
    const QByteArray expected = MakeHostKeyText(serverKeyLine);
    // ServerKeyLine gives an empty line for a key it cannot export. An empty text must not go on
    // to the comparison, where an empty stored file would equal it.
    if (expected.isEmpty()) {
        return false;
    }
    // Byte for byte: a trailing line end is a difference too.
    return HostKeyFiles::Read(KeyFolder::Path(m_workingFolder), host, HostKeyLimit) == expected;
}

void SshConnection::run(Job& job)
{
    const ServerInfo& server = job.server;
    const uint16_t sshPort = job.alternativePort ? m_alternativeSshPort : server.sshPort;
    SshLink link(m_wake.Get());
    // The link is closed and m_running cleared before the report goes out, so a listener that
    // answers OnTunnelDown with a new Start is not turned away.
    const auto fail = [&](const QString& reason) {
        // The reason may carry what the server or a proxy said.
        LogError(QStringLiteral("SSH tunnel to %1:%2: %3")
                     .arg(server.destIp, QString::number(sshPort), EscapeControlCharacters(reason)));
        link.Close();
        setRunning(false);
        if (!m_abort) {
            job.window.Post(&ITunnelListener::OnTunnelDown);
        }
    };

    // One deadline spans dialing, handshake and login: with the default 10000 ms, a dial of 4000
    // ms leaves 6000 for the other two. The dialer keeps a reference to it, so it must outlive the
    // dialer.
    const Deadline connectDeadline(m_limits.connect);
    SocketDialer dialer(connectDeadline, m_wake.Get());
    UniqueFd socket;
    if (job.proxy.proxyType > 0) {
        LogInfo(QStringLiteral("SSH tunnel: connecting to %1:%2 through the internal proxy %3")
                    .arg(server.destIp, QString::number(sshPort), EscapeControlCharacters(job.proxy.host)));
        socket = dialer.ConnectThroughProxy(
            job.proxy.host, LeadingInt(job.proxy.port), job.proxy.user, job.proxy.password, server.destIp, sshPort);
    } else {
        LogInfo(QStringLiteral("SSH tunnel: connecting to %1:%2").arg(server.destIp, QString::number(sshPort)));
        socket = dialer.Connect(server.destIp, sshPort);
    }
    if (!socket.IsValid()) {
        return fail(dialer.Error());
    }
    if (!link.Handshake(std::move(socket), server.destIp, connectDeadline)) {
        return fail(link.Error());
    }
    // Compared before the login, so the account key signs nothing for a server whose key is not
    // the stored one.
    if (!hostKeyMatches(server.destIp, link.ServerKeyLine())) {
        return fail(QStringLiteral("the host key does not match the stored one"));
    }
    if (!link.Authenticate(SshUser, job.key.get(), connectDeadline)) {
        return fail(link.Error());
    }
    job.key.reset();

    const Deadline forwardingDeadline(m_limits.forwarding);
    if (!link.MakeInteractive(forwardingDeadline)) {
        LogInfo(QStringLiteral("SSH tunnel: no command channel (%1); small requests may be slower")
                    .arg(EscapeControlCharacters(link.Error())));
    }
    // A refused command channel is tolerated, but MakeInteractive also returns false after a
    // wake-up, a lost session or a timeout. This test picks those out.
    if (m_abort || !link.IsAlive() || forwardingDeadline.Passed()) {
        return fail(QStringLiteral("setting up the forwarding failed"));
    }
    uint16_t boundPort = 0;
    QString error;
    // Opened only after the login, so local clients cannot connect while the server may still turn
    // us away. With localPort 0, boundPort receives the port that was actually taken.
    UniqueFd listener = ForwardingRelay::Listen(job.localPort, &boundPort, &error);
    if (!listener.IsValid()) {
        return fail(error);
    }
    auto relay = std::make_unique<ForwardingRelay>(
        link.Session(), std::move(listener), m_wake.Get(), server.remoteIp.toUtf8(), server.port);
    if (!relay->IsReady()) {
        relay.reset();
        return fail(QStringLiteral("setting up the forwarding failed"));
    }

    LogInfo(QStringLiteral("SSH tunnel: 127.0.0.1:%1 forwards to %2:%3 through %4")
                .arg(QString::number(boundPort), server.remoteIp, QString::number(server.port), server.destIp));
    // Set before m_running is cleared: between the two both are true, whereas the other order
    // would let Start or Stop briefly see an idle object.
    m_connected = true;
    setRunning(false);
    job.window.Post(&ITunnelListener::OnTunnelUp, boundPort, server);

    ForwardingRelay::End end = relay->Run();
    // A wake-up ends Run with Stopped whether a stop or a retirement was meant, and the flags tell
    // which. For Retire(5000 ms), the counter is drained so that it cannot end the next Run too,
    // the relay gets a 5000 ms deadline starting now, and Run is entered again. A Stop during that
    // second Run leaves the loop.
    while (end == ForwardingRelay::End::Stopped && !m_stopWanted && m_retireLimitMs.load() > 0
           && !relay->IsRetiring()) {
        uint64_t pending = 0;
        [[maybe_unused]] const ssize_t drained = ::read(m_wake.Get(), &pending, sizeof pending);
        // A stop whose wake-up the read took ends it all the same.
        if (m_stopWanted) {
            break;
        }
        LogInfo(QStringLiteral("SSH tunnel through %1: retiring").arg(server.destIp));
        relay->Retire(Deadline(std::chrono::milliseconds(m_retireLimitMs.load())), RetireQuietTime);
        end = relay->Run();
    }
    // The relay works on the link's session, so it has to go before Close frees that session.
    relay.reset();
    link.Close();
    bool retiring = false;
    {
        std::lock_guard guard(m_stateLock);
        retiring = m_retireLimitMs.load() > 0;
        m_forwardingEnded = true;
        if (retiring) {
            m_connected = false;
        }
    }
    if (retiring) {
        LogInfo(QStringLiteral("SSH tunnel through %1: closed after its retirement").arg(server.destIp));
    }
    // Only an unexpected loss is reported. m_connected then stays true, and Start keeps refusing,
    // until Stop or Retire clears it.
    if (end == ForwardingRelay::End::ConnectionLost && !m_abort && !retiring) {
        job.window.Post(&ITunnelListener::OnTunnelDown);
    }
}
