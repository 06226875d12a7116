#include "tunnel/SshConnection.h"

#include "support/FreePort.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "tunnel/KeyFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A limit that no stopped attempt may wait out, and a bound far above what a stop takes.
constexpr std::chrono::milliseconds LongLimit = 10min;
constexpr std::chrono::milliseconds HeldAtMost = 1min;

/** Records what the tunnel posts to the main window. */
class TunnelEvents final : public QObject, public ITunnelListener
{
public:
    void OnTunnelUp(uint16_t localPort, ServerInfo server) override
    {
        events.push_back("up");
        upPort = localPort;
        upServer = std::move(server);
        m_loop.quit();
    }
    void OnTunnelDown() override
    {
        events.push_back("down");
        m_loop.quit();
    }

    /** Runs the event loop until the next message. @return it, or nothing on time-out */
    std::optional<std::string> Next(int milliseconds = 30000)
    {
        if (m_taken == events.size()) {
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &m_loop, [this] { m_loop.exit(1); });
            timer.start(milliseconds);
            m_loop.exec();
        }
        if (m_taken == events.size()) {
            return std::nullopt;
        }
        return events[m_taken++];
    }

    MessageTarget<ITunnelListener> Target() { return { this, this }; }

    std::vector<std::string> events;
    uint16_t upPort = 0;
    ServerInfo upServer;

private:
    QEventLoop m_loop;
    size_t m_taken = 0;
};

void processEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool acceptsConnections(uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(3000);
}

/** What this process's descriptors lead to, so that a failure shows what stayed open. */
std::multiset<std::string> openDescriptors()
{
    std::multiset<std::string> targets;
    const QDir folder(QStringLiteral("/proc/self/fd"));
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        targets.insert(QFile::symLinkTarget(folder.filePath(name)).toStdString());
    }
    return targets;
}

/**
 * The descriptors are back to before once the attempt's thread has let go of them: it reports
 * the end first, so they may close a moment later. A leak never comes back.
 */
std::multiset<std::string> descriptorsOnceSettled(const std::multiset<std::string>& before)
{
    WaitWithoutEvents([&] { return openDescriptors() == before; }, std::chrono::seconds(5));
    return openDescriptors();
}

std::chrono::milliseconds processorTime()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto toMs = [](const timeval& time) {
        return std::chrono::milliseconds(time.tv_sec * 1000 + time.tv_usec / 1000);
    };
    return toMs(usage.ru_utime) + toMs(usage.ru_stime);
}

/** Sends back whatever arrives on each connection and ends its side once the other side has. */
class EchoPeer final
{
public:
    EchoPeer()
        : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_listener, 16) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
        m_acceptor = std::jthread([this] {
            int connection = -1;
            while ((connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                m_connections.emplace_back([connection] {
                    std::vector<char> buffer(64 * 1024);
                    ssize_t received = 0;
                    while ((received = ::recv(connection, buffer.data(), buffer.size(), 0)) > 0) {
                        if (!sendAll(connection, buffer.data(), static_cast<size_t>(received))) {
                            break;
                        }
                    }
                    ::shutdown(connection, SHUT_WR);
                    ::close(connection);
                });
            }
        });
    }
    ~EchoPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR); // ends the blocked accept
        m_acceptor.join();
        m_connections.clear();
        ::close(m_listener);
    }
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    uint16_t Port() const { return m_port; }

    static bool sendAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

private:
    const int m_listener;
    uint16_t m_port = 0;
    std::vector<std::jthread> m_connections;
    std::jthread m_acceptor;
};

/** A blocking connection to 127.0.0.1:port, or -1. */
int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/** Everything until the other side ends. */
QByteArray receiveAll(int fd)
{
    QByteArray received;
    std::vector<char> buffer(64 * 1024);
    ssize_t size = 0;
    while ((size = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
        received.append(buffer.data(), size);
    }
    return received;
}

/** A blocking connection whose reads give up after ten seconds. */
int connectWithReadLimit(uint16_t port)
{
    const int fd = connectTo(port);
    const timeval limit { 10, 0 };
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    return fd;
}

/** Sends text and reads it back from an echo. */
bool echoes(int fd, const QByteArray& text)
{
    if (!EchoPeer::sendAll(fd, text.constData(), static_cast<size_t>(text.size()))) {
        return false;
    }
    QByteArray back;
    char buffer[256];
    while (back.size() < text.size()) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return false;
        }
        back.append(buffer, received);
    }
    return back == text;
}

/** The other side closed the connection (rather than the read's limit passing). */
bool closedByPeer(int fd)
{
    char byte = 0;
    const ssize_t received = ::recv(fd, &byte, 1, 0);
    return received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

/** An answer read whole from a connection that the other side closes. */
struct HttpAnswer {
    QByteArray head;
    QByteArray body;
    bool complete = false; // the body has the length that the head announced
    QString error;
};

class SshConnectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const QString dir = m_sandbox.Dir();
        ASSERT_TRUE(QDir().mkpath(m_work.file(QStringLiteral("sshhostkeys"))));
        ASSERT_TRUE(ConvertPpkToOpenSsh(dir + QStringLiteral("/account.ppk"),
                                        m_work.file(QStringLiteral("sshhostkeys/public_key"))));
        for (const QString& address :
             { QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4") }) {
            QFile publicKey(dir + QStringLiteral("/hostkeys/") + address + QStringLiteral(".pub"));
            ASSERT_TRUE(publicKey.open(QIODevice::ReadOnly));
            ASSERT_TRUE(m_work.write(QStringLiteral("sshhostkeys/") + address, MakeHostKeyText(publicKey.readAll())));
        }
        m_connection = std::make_unique<SshConnection>(m_work.path(), sandboxPort("SANDBOX_ALT_SSH_PORT"));
    }

    uint16_t sandboxPort(const char* name) const { return m_sandbox.Value(QString::fromLatin1(name)).toUShort(); }

    /** A connection that gives up each stage of a start after the limits. */
    void limitTo(TunnelLimits limits)
    {
        m_connection = std::make_unique<SshConnection>(m_work.path(), sandboxPort("SANDBOX_ALT_SSH_PORT"), limits);
    }

    /** A sandbox server whose proxy is the sandbox's tinyproxy. */
    ServerInfo server(const QString& address = QStringLiteral("127.0.0.2")) const
    {
        ServerInfo info;
        info.destIp = address;
        info.remoteIp = QStringLiteral("127.0.0.1");
        info.port = sandboxPort("SANDBOX_PROXY_PORT");
        info.sshPort = sandboxPort("SANDBOX_SSH_PORT");
        info.country = QStringLiteral("DE");
        return info;
    }

    InternalProxyInfo internalProxy(const QString& password) const
    {
        InternalProxyInfo proxy;
        proxy.proxyType = 1;
        proxy.host = QStringLiteral("127.0.0.1");
        proxy.port = QString::number(sandboxPort("SANDBOX_PROXY_PORT"));
        proxy.user = m_sandbox.Value(QStringLiteral("SANDBOX_USER"));
        proxy.password = password;
        return proxy;
    }

    /** Starts and waits for the first message. */
    std::optional<std::string> startAndWait(const ServerInfo& info,
                                            uint16_t localPort = 0,
                                            const InternalProxyInfo& proxy = {},
                                            bool alternativePort = false)
    {
        if (!m_connection->Start(m_events.Target(), info, localPort, proxy, alternativePort)) {
            return "refused";
        }
        return m_events.Next();
    }

    /**
     * GET url through the tunnel and, unless the tunnel leads straight to the origin, the
     * server's proxy, which wants the sandbox account.
     */
    HttpAnswer fetch(uint16_t port, const QString& url, bool straightToOrigin = false) const
    {
        const QByteArray account = (m_sandbox.Value(QStringLiteral("SANDBOX_USER")) + QLatin1Char(':')
                                    + m_sandbox.Value(QStringLiteral("SANDBOX_PASSWORD")))
                                       .toUtf8()
                                       .toBase64();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        HttpAnswer answer;
        if (!socket.waitForConnected(5000)) {
            answer.error = socket.errorString();
            return answer;
        }
        const QUrl target(url);
        const QByteArray requestTarget =
            straightToOrigin ? target.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toUtf8() : url.toUtf8();
        const QByteArray authorization =
            straightToOrigin ? QByteArray() : "Proxy-Authorization: Basic " + account + "\r\n";
        socket.write("GET " + requestTarget + " HTTP/1.1\r\nHost: " + target.authority().toUtf8() + "\r\n"
                     + authorization + "Connection: close\r\n\r\n");
        QByteArray received;
        while (socket.waitForReadyRead(30000)) {
            received += socket.readAll();
        }
        received += socket.readAll();
        answer.error = socket.errorString() + QStringLiteral(" after %1 bytes").arg(received.size());
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0) {
            return answer;
        }
        answer.head = received.left(end + 2);
        answer.body = received.mid(end + 4);
        const qsizetype lengthAt = answer.head.toLower().indexOf("content-length:");
        if (lengthAt >= 0) {
            const QByteArray length =
                answer.head.mid(lengthAt + 15, answer.head.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed();
            answer.complete = length.toLongLong() == answer.body.size();
        }
        return answer;
    }

    QString origin(const QString& path = QStringLiteral("/echo")) const
    {
        return m_sandbox.Value(QStringLiteral("SANDBOX_ORIGIN_BASE")) + path;
    }

    bool sandboxScript(const QString& command, const QString& address) const
    {
        return QProcess::execute(Sandbox::Script(), { command, m_sandbox.Dir(), address }) == 0;
    }

    Sandbox& m_sandbox = Sandbox::Shared();
    TempDir m_work;
    TunnelEvents m_events;
    std::unique_ptr<SshConnection> m_connection;
};

TEST_F(SshConnectionTest, ComesUpForwardsToTheServersProxyAndStops)
{
    const uint16_t localPort = FreePort();
    ASSERT_EQ(startAndWait(server(), localPort), "up");
    EXPECT_EQ(m_events.upPort, localPort);
    EXPECT_EQ(m_events.upServer.destIp, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(m_events.upServer.remoteIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m_events.upServer.port, sandboxPort("SANDBOX_PROXY_PORT"));
    EXPECT_EQ(m_events.upServer.country, QStringLiteral("DE"));
    EXPECT_TRUE(m_connection->IsConnected());
    EXPECT_FALSE(m_connection->IsRunning());

    const HttpAnswer answer = fetch(localPort, origin(QStringLiteral("/echo?through=tunnel")));
    EXPECT_TRUE(answer.head.startsWith("HTTP/1.1 200")) << answer.head.toStdString();
    EXPECT_TRUE(answer.body.startsWith("GET /echo?through=tunnel")) << answer.body.toStdString();
    EXPECT_TRUE(answer.complete);

    EXPECT_FALSE(m_connection->Start(m_events.Target(), server(QStringLiteral("127.0.0.3")), 0, {}, false));
    EXPECT_TRUE(m_connection->Stop());
    EXPECT_FALSE(m_connection->IsConnected());
    EXPECT_FALSE(acceptsConnections(localPort));
    EXPECT_FALSE(m_connection->Stop());
    processEventsFor(100);
    EXPECT_EQ(m_events.events, (std::vector<std::string> { "up" }));
}

TEST_F(SshConnectionTest, ARetiredTunnelLetsItsConnectionsFinishThenCloses)
{
    EchoPeer peer;
    ServerInfo info = server();
    info.port = peer.Port();
    ASSERT_EQ(startAndWait(info), "up");
    const uint16_t localPort = m_events.upPort;
    const int open = connectWithReadLimit(localPort);
    ASSERT_GE(open, 0);
    ASSERT_TRUE(echoes(open, "before"));

    m_connection->Retire(std::chrono::minutes(1));
    // It still carries the connection that was open, and one that the local proxy makes late.
    EXPECT_TRUE(echoes(open, "after"));
    const int late = connectWithReadLimit(localPort);
    ASSERT_GE(late, 0);
    EXPECT_TRUE(echoes(late, "late"));
    ::close(late);
    EXPECT_TRUE(m_connection->IsConnected());

    ::close(open);
    EXPECT_TRUE(WaitWithoutEvents([&] { return !m_connection->IsConnected(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(acceptsConnections(localPort));
    EXPECT_FALSE(m_connection->IsRunning());
    // The same object starts again.
    EXPECT_EQ(startAndWait(info), "up");
    processEventsFor(100);
    EXPECT_EQ(m_events.events, (std::vector<std::string> { "up", "up" }));
}

TEST_F(SshConnectionTest, ARetirementEndsAtItsLimitOrAtAStop)
{
    EchoPeer peer;
    ServerInfo info = server();
    info.port = peer.Port();
    for (const bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "stop" : "limit");
        ASSERT_EQ(startAndWait(info), "up");
        const int open = connectWithReadLimit(m_events.upPort);
        ASSERT_GE(open, 0);
        ASSERT_TRUE(echoes(open, "before"));
        if (stop) {
            m_connection->Retire(std::chrono::minutes(1));
            EXPECT_TRUE(m_connection->Stop());
        } else {
            m_connection->Retire(std::chrono::milliseconds(500));
            EXPECT_TRUE(WaitWithoutEvents([&] { return !m_connection->IsConnected(); }, std::chrono::seconds(20)));
        }
        EXPECT_FALSE(m_connection->IsConnected());
        EXPECT_TRUE(closedByPeer(open));
        ::close(open);
    }
    processEventsFor(100);
    EXPECT_EQ(m_events.events, (std::vector<std::string> { "up", "up" }));
}

TEST_F(SshConnectionTest, RefusesAHostKeyThatIsNotTheStoredOneByteForByte)
{
    const QString keyFile = QStringLiteral("sshhostkeys/127.0.0.2");
    const QByteArray stored = m_work.read(keyFile);
    QByteArray changed = stored;
    changed[changed.size() - 1] = changed.back() == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::optional<QByteArray> content; // nothing: no file
    } cases[] = {
        { "one character differs", changed },
        { "ends with a line end", stored + "\n" },
        { "ends with CR LF", stored + "\r\n" },
        { "empty", QByteArray() },
        { "missing", std::nullopt },
    };
    for (const auto& hostKey : cases) {
        SCOPED_TRACE(hostKey.name);
        QFile::remove(m_work.file(keyFile));
        if (hostKey.content) {
            ASSERT_TRUE(m_work.write(keyFile, *hostKey.content));
        }
        const auto descriptors = openDescriptors();
        const uint16_t localPort = FreePort();
        EXPECT_EQ(startAndWait(server(), localPort), "down");
        EXPECT_FALSE(m_connection->IsConnected());
        EXPECT_FALSE(m_connection->IsRunning());
        EXPECT_FALSE(acceptsConnections(localPort));
        EXPECT_EQ(descriptorsOnceSettled(descriptors), descriptors);
    }
    // The same connection object comes up once the right key is back.
    ASSERT_TRUE(m_work.write(keyFile, stored));
    EXPECT_EQ(startAndWait(server()), "up");
}

TEST_F(SshConnectionTest, StartRefusesWithoutAUsableAccountKey)
{
    const QString keyFile = QStringLiteral("sshhostkeys/public_key");
    const QByteArray good = m_work.read(keyFile);
    const struct {
        const char* name;
        std::optional<QByteArray> content;
    } cases[] = {
        { "missing", std::nullopt },
        { "empty", QByteArray() },
        { "garbage", QByteArray("-----BEGIN RSA PRIVATE KEY-----\nbm90IGEga2V5\n-----END RSA PRIVATE KEY-----\n") },
        { "cut short", good.left(good.size() / 2) },
        { "a public key", m_work.read(QStringLiteral("sshhostkeys/127.0.0.2")) },
    };
    for (const auto& key : cases) {
        SCOPED_TRACE(key.name);
        QFile::remove(m_work.file(keyFile));
        if (key.content) {
            ASSERT_TRUE(m_work.write(keyFile, *key.content));
        }
        EXPECT_FALSE(m_connection->Start(m_events.Target(), server(), 0, {}, false));
        EXPECT_FALSE(m_connection->IsRunning());
        m_connection->Join();
    }
    processEventsFor(100);
    EXPECT_TRUE(m_events.events.empty());
}

TEST_F(SshConnectionTest, ATakenLocalPortGivesTunnelDownAndLeavesNothingOpen)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const auto descriptors = openDescriptors();
    EXPECT_EQ(startAndWait(server(), occupant.serverPort()), "down");
    EXPECT_FALSE(m_connection->IsConnected());
    EXPECT_FALSE(m_connection->IsRunning());
    EXPECT_EQ(descriptorsOnceSettled(descriptors), descriptors);
}

TEST_F(SshConnectionTest, AServerThatCannotBeHadGivesTunnelDownWithinTheLimit)
{
    QTcpServer silent; // takes connections but never speaks SSH
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ServerInfo closedPort = server();
    closedPort.sshPort = FreePort();
    ServerInfo unreachable = server(m_sandbox.Value(QStringLiteral("SANDBOX_SILENT_SERVER")));
    ServerInfo mute = server(QStringLiteral("127.0.0.1"));
    mute.sshPort = silent.serverPort();
    const TunnelLimits limits { 1s, 1s };
    limitTo(limits);
    const struct {
        const char* name;
        ServerInfo info;
        bool silent; // the limit ends the attempt, not the server
    } cases[] = { { "closed port", closedPort, false },
                  { "unreachable address", unreachable, true },
                  { "no SSH server", mute, true } };
    for (const auto& target : cases) {
        SCOPED_TRACE(target.name);
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(startAndWait(target.info), "down");
        if (target.silent) {
            EXPECT_GE(elapsed.elapsed(), limits.connect.count());
        }
        EXPECT_FALSE(m_connection->IsRunning());
        EXPECT_FALSE(m_connection->IsConnected());
    }
}

TEST_F(SshConnectionTest, StopWhileStartingEndsTheAttemptWithoutAMessage)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ServerInfo mute = server(QStringLiteral("127.0.0.1"));
    mute.sshPort = silent.serverPort();
    limitTo({ LongLimit, LongLimit });
    ASSERT_TRUE(m_connection->Start(m_events.Target(), mute, 0, {}, false));
    EXPECT_FALSE(m_connection->Start(m_events.Target(), server(), 0, {}, false)) << "one attempt at a time";
    processEventsFor(200);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(m_connection->Stop());
    EXPECT_LT(elapsed.elapsed(), HeldAtMost.count()) << "the silent server would have held it for the limit";
    EXPECT_FALSE(m_connection->IsRunning());
    EXPECT_FALSE(m_connection->IsConnected());
    processEventsFor(100);
    EXPECT_TRUE(m_events.events.empty()) << "an attempt given up reports nothing";
    EXPECT_FALSE(m_connection->Stop()) << "nothing left to stop";
    EXPECT_EQ(startAndWait(server()), "up");
}

TEST_F(SshConnectionTest, DestroyingEndsWhateverRunsWithoutAMessage)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ServerInfo mute = server(QStringLiteral("127.0.0.1"));
    mute.sshPort = silent.serverPort();
    limitTo({ LongLimit, LongLimit });
    ASSERT_TRUE(m_connection->Start(m_events.Target(), mute, 0, {}, false));
    processEventsFor(200);
    QElapsedTimer elapsed;
    elapsed.start();
    m_connection.reset();
    EXPECT_LT(elapsed.elapsed(), HeldAtMost.count()) << "the silent server would have held it for the limit";
    processEventsFor(100);
    EXPECT_TRUE(m_events.events.empty());

    m_connection = std::make_unique<SshConnection>(m_work.path());
    ASSERT_EQ(startAndWait(server()), "up");
    const uint16_t localPort = m_events.upPort;
    m_connection.reset();
    EXPECT_FALSE(acceptsConnections(localPort));
}

TEST_F(SshConnectionTest, ALostConnectionGivesTunnelDownAndClosesEverything)
{
    const QString address = QStringLiteral("127.0.0.3");
    ASSERT_EQ(startAndWait(server(address)), "up");
    const uint16_t localPort = m_events.upPort;
    QTcpSocket held; // a connection in the middle of a request
    held.connectToHost(QHostAddress::LocalHost, localPort);
    ASSERT_TRUE(held.waitForConnected(3000));
    held.write("GET " + origin().toUtf8() + " HTTP/1.1\r\n");
    ASSERT_TRUE(held.waitForBytesWritten(3000));

    const bool stopped = sandboxScript(QStringLiteral("stop-server"), address);
    const auto message = m_events.Next();
    const bool restarted = sandboxScript(QStringLiteral("start-server"), address);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(message, "down");
    EXPECT_TRUE(held.state() == QAbstractSocket::UnconnectedState || held.waitForDisconnected(3000));
    EXPECT_FALSE(acceptsConnections(localPort));
    EXPECT_TRUE(m_connection->IsConnected());
    EXPECT_FALSE(m_connection->Start(m_events.Target(), server(), 0, {}, false));
    EXPECT_TRUE(m_connection->Stop());
    EXPECT_FALSE(m_connection->IsConnected());
    EXPECT_EQ(startAndWait(server(address)), "up");
}

TEST_F(SshConnectionTest, ATargetThatRefusesEndsOnlyThatConnection)
{
    ServerInfo info = server();
    info.port = FreePort(); // nothing listens there
    ASSERT_EQ(startAndWait(info), "up");
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, m_events.upPort);
        ASSERT_TRUE(refused.waitForConnected(3000));
        EXPECT_TRUE(refused.waitForDisconnected(10000));
    }
    EXPECT_TRUE(m_connection->IsConnected());
    processEventsFor(100);
    EXPECT_EQ(m_events.events, (std::vector<std::string> { "up" }));
}

TEST_F(SshConnectionTest, TheAlternativePortIsUsedInsteadOfTheServersPort)
{
    ServerInfo info = server();
    info.sshPort = FreePort(); // nothing listens there
    ASSERT_EQ(startAndWait(info, 0, {}, true), "up");
    EXPECT_TRUE(fetch(m_events.upPort, origin()).body.startsWith("GET /echo"));
}

TEST_F(SshConnectionTest, GoesThroughTheInternalProxyWithItsAccount)
{
    const QString password = m_sandbox.Value(QStringLiteral("SANDBOX_PASSWORD"));
    InternalProxyInfo noPort = internalProxy(password);
    noPort.port = QStringLiteral("http");
    const struct {
        const char* name;
        InternalProxyInfo proxy;
        const char* expected;
    } cases[] = {
        { "right account", internalProxy(password), "up" },
        { "wrong password", internalProxy(password + QStringLiteral("x")), "down" },
        { "port not a number", noPort, "down" },
    };
    for (const auto& through : cases) {
        SCOPED_TRACE(through.name);
        EXPECT_EQ(startAndWait(server(), 0, through.proxy), through.expected);
        if (m_connection->IsConnected()) {
            EXPECT_TRUE(fetch(m_events.upPort, origin()).body.startsWith("GET /echo"));
            EXPECT_TRUE(m_connection->Stop());
        }
    }
}

TEST_F(SshConnectionTest, ManyParallelConnectionsAndABulkTransferArriveWhole)
{
    // Straight to the origin, so that only the tunnel stands between.
    ServerInfo info = server();
    info.remoteIp = QStringLiteral("::1");
    info.port = QUrl(origin()).port();
    ASSERT_EQ(startAndWait(info), "up");
    const uint16_t localPort = m_events.upPort;
    constexpr int Parallel = 24;
    constexpr qsizetype Small = 1 << 20;
    constexpr qsizetype Bulk = 50 * 1000 * 1000;
    std::vector<HttpAnswer> answers(Parallel + 1);
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < Parallel; ++i) {
            clients.emplace_back([&, i] {
                answers[i] = fetch(localPort, origin(QStringLiteral("/bulk?bytes=%1").arg(Small + i)), true);
            });
        }
        clients.emplace_back(
            [&] { answers[Parallel] = fetch(localPort, origin(QStringLiteral("/bulk?bytes=%1").arg(Bulk)), true); });
    }
    for (int i = 0; i <= Parallel; ++i) {
        SCOPED_TRACE(i);
        const qsizetype expected = i < Parallel ? Small + i : Bulk;
        EXPECT_TRUE(answers[i].complete) << answers[i].error.toStdString();
        ASSERT_EQ(answers[i].body.size(), expected);
        EXPECT_EQ(answers[i].body.count('x'), expected);
    }
    EXPECT_TRUE(m_connection->IsConnected());
}

TEST_F(SshConnectionTest, RelaysBothWaysAtOnceAndPassesEachEndOn)
{
    EchoPeer peer;
    ServerInfo info = server();
    info.port = peer.Port();
    ASSERT_EQ(startAndWait(info), "up");
    const uint16_t localPort = m_events.upPort;
    constexpr int Connections = 4;
    constexpr qsizetype Size = 8 * 1024 * 1024;
    std::vector<QByteArray> sent(Connections);
    std::vector<QByteArray> echoed(Connections);
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < Connections; ++i) {
            sent[i] = randomBytes(Size + i);
            clients.emplace_back([&, i] {
                const int fd = connectTo(localPort);
                if (fd < 0) {
                    return;
                }
                // Sending and receiving at once: neither side waits for the other to finish.
                std::jthread writer([&, fd, i] {
                    EchoPeer::sendAll(fd, sent[i].constData(), static_cast<size_t>(sent[i].size()));
                    ::shutdown(fd, SHUT_WR);
                });
                echoed[i] = receiveAll(fd);
                writer.join();
                ::close(fd);
            });
        }
    }
    for (int i = 0; i < Connections; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(echoed[i].size(), sent[i].size());
        EXPECT_TRUE(echoed[i] == sent[i]);
    }
}

TEST_F(SshConnectionTest, AClientThatStopsReadingHoldsUpNoOther)
{
    EchoPeer peer;
    ServerInfo info = server();
    info.port = peer.Port();
    ASSERT_EQ(startAndWait(info), "up");
    const uint16_t localPort = m_events.upPort;

    // Far more than the socket buffers and channel windows on the way hold.
    const QByteArray flood = randomBytes(32 * 1024 * 1024);
    const int stalled = connectTo(localPort);
    ASSERT_GE(stalled, 0);
    std::jthread writer([&] {
        EchoPeer::sendAll(stalled, flood.constData(), static_cast<size_t>(flood.size()));
        ::shutdown(stalled, SHUT_WR);
    });
    processEventsFor(500);

    const int other = connectTo(localPort);
    ASSERT_GE(other, 0);
    const QByteArray question = randomBytes(4096);
    ASSERT_TRUE(EchoPeer::sendAll(other, question.constData(), static_cast<size_t>(question.size())));
    ::shutdown(other, SHUT_WR);
    EXPECT_TRUE(receiveAll(other) == question);
    ::close(other);

    const QByteArray echoed = receiveAll(stalled);
    writer.join();
    ::close(stalled);
    EXPECT_EQ(echoed.size(), flood.size());
    EXPECT_TRUE(echoed == flood);
}

TEST_F(SshConnectionTest, AnIdleTunnelUsesNoProcessorTime)
{
    ASSERT_EQ(startAndWait(server()), "up");
    const uint16_t localPort = m_events.upPort;
    ASSERT_TRUE(fetch(localPort, origin()).complete);
    // Connections left waiting in each state the relay knows: opened, half sent, half closed.
    QTcpSocket waiting[3];
    for (QTcpSocket& socket : waiting) {
        socket.connectToHost(QHostAddress::LocalHost, localPort);
        ASSERT_TRUE(socket.waitForConnected(3000));
    }
    waiting[1].write("GET " + origin().toUtf8() + " HTTP/1.1\r\n");
    waiting[2].write("GET " + origin().toUtf8() + " HTTP/1.1\r\n");
    waiting[1].waitForBytesWritten(3000);
    waiting[2].waitForBytesWritten(3000);
    ::shutdown(static_cast<int>(waiting[2].socketDescriptor()), SHUT_WR);
    processEventsFor(300);

    const auto before = processorTime();
    processEventsFor(1000);
    EXPECT_LT((processorTime() - before).count(), 100);
}

} // namespace
