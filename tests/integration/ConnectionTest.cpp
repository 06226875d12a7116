/*
 * Runs a ConnectionController with real SSH tunnels and a real local proxy against the sandbox's
 * servers, while the clock, timers, views and user interface are fakes. The fixture builds the
 * controller from these parts and loads the server list fetched for the sandbox account. A test
 * calls Connect, which only begins an attempt, then runs the event loop until the controller or
 * the Reconnect timer shows the outcome. Retries are set off by the test itself, by firing that
 * timer. Helpers take a server down or keep requests flowing from a second thread meanwhile.
 */
#include "app/HostKeyFiles.h"
#include "app/SettingsManager.h"
#include "control/ConnectionController.h"
#include "control/MainWindowLogic.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeRegistryStore.h"
#include "fakes/FakeTimers.h"
#include "fakes/FakeUrlOpener.h"
#include "fakes/RecordingViews.h"
#include "fakes/ScriptedUserInterface.h"
#include "platform/linux/LinuxProcesses.h"
#include "proxy/LocalProxy.h"
#include "support/FreePort.h"
#include "support/ProxiedRequest.h"
#include "support/Sandbox.h"
#include "support/SandboxAccount.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "tunnel/SshConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The local end of the SSH forwarding: given to the settings, probed by accepts() and occupied on
// purpose by the taken-port test.
constexpr uint16_t LocalPort = 18081;

/** Takes one sandbox SSH server down for a while; it is back when this ends. */
class ServerOutage
{
public:
    explicit ServerOutage(QString address)
        : m_address(std::move(address))
    {
        run(QStringLiteral("stop-server"));
    }
    ~ServerOutage() { End(); }
    // May be called before the destructor does; m_ended keeps start-server from running twice.
    void End()
    {
        if (!m_ended) {
            run(QStringLiteral("start-server"));
            m_ended = true;
        }
    }

private:
    void run(const QString& action)
    {
        // Blocks until the script has ended, so the server's state has changed once the
        // constructor or End() returns. A script that cannot start or crashes gives a negative
        // result and fails the check too.
        EXPECT_EQ(QProcess::execute(Sandbox::Script(), { action, Sandbox::Shared().Dir(), m_address }), 0);
    }

    QString m_address;
    bool m_ended = false;
};

/** Requests one after another through the local proxy on a thread of their own, until stopped. */
class RequestStream
{
public:
    RequestStream(uint16_t proxyPort, QByteArray url)
        : m_thread([this, proxyPort, url = std::move(url)](const std::stop_token& stop) {
            // A stop is noticed only between requests, so the one in flight is still finished and
            // counted.
            while (!stop.stop_requested()) {
                ProxiedRequest request(proxyPort, url);
                // Head and body are read before the lock is taken, so the test thread can read the
                // counters during a slow request.
                const QByteArray head = request.ReadHead();
                const qint64 body = request.ReadBody();
                std::lock_guard guard(m_lock);
                if (head.startsWith("HTTP/1.1 200") && body > 0 && request.Error().isEmpty()) {
                    // The old value is tested: the first failure sees 0 and stores its text, the
                    // second sees 1 and is only counted.
                    ++m_answered;
                } else if (m_failed++ == 0) {
                    m_firstFailure = QString::fromUtf8(head) + QLatin1Char(' ') + request.Error();
                }
            }
        })
    {
    }

    // After the join the counters no longer change. Call it once at most, since joining a finished
    // std::jthread again throws; without a call, the jthread's destructor stops and joins.
    void Stop()
    {
        m_thread.request_stop();
        m_thread.join();
    }
    int Answered() const
    {
        std::lock_guard guard(m_lock);
        return m_answered;
    }
    int Failed() const
    {
        std::lock_guard guard(m_lock);
        return m_failed;
    }
    QString FirstFailure() const
    {
        std::lock_guard guard(m_lock);
        return m_firstFailure;
    }

private:
    mutable std::mutex m_lock;
    int m_answered = 0;
    int m_failed = 0;
    QString m_firstFailure;
    // Last on purpose: the thread starts during construction and uses the lock and counters above,
    // which must exist before it and outlive it.
    std::jthread m_thread;
};

class ConnectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_sandbox.Reset();
        const auto list = FetchSandboxAccount(m_work.path());
        ASSERT_TRUE(list);
        m_settings.Load();
        // Set after Load(), so that loading cannot replace the sandbox's values.
        m_settings.username = m_sandbox.Value(QStringLiteral("SANDBOX_USER"));
        m_settings.password = m_sandbox.Value(QStringLiteral("SANDBOX_PASSWORD"));
        m_settings.localPort = LocalPort;
        ConnectionController::Parts parts;
        parts.tunnel = std::make_unique<SshConnection>(m_work.path());
        parts.makeTunnel = [folder = m_work.path()] { return std::make_unique<SshConnection>(folder); };
        // Privoxy on a port of its own, so that this test runs beside the programs on the usual one.
        parts.localProxy = std::make_unique<LocalProxy>(
            m_processes,
            m_work.path(),
            m_work.path(),
            [this](const QString& text, const QString& caption) { m_ui.ShowText(text, caption, {}); },
            FreePort());
        // Taken before parts is moved into the controller; the tests need the concrete type for
        // ListenPort().
        m_localProxy = static_cast<LocalProxy*>(parts.localProxy.get());
        m_controller = std::make_unique<ConnectionController>(m_settings,
                                                              m_windowLogic,
                                                              m_ui,
                                                              m_clock,
                                                              m_urlOpener,
                                                              m_work.file("sshhostkeys"),
                                                              ConnectionController::Site {},
                                                              std::move(parts));
        // The controller's constructor takes the window logic, so the logic can learn of the
        // controller only afterwards.
        m_windowLogic.Attach(*m_controller);
        m_controller->Servers().Load(*list);
    }

    void TearDown() override
    {
        m_controller->StopWorkers();
        m_controller->Disconnect(false);
    }

    // Finds a loaded server by its destIp; null if the list has none. The pointer is into the
    // controller's own list.
    const ServerInfo* server(const QString& address)
    {
        for (int i = 0; i < m_controller->Servers().GetCount(); ++i) {
            if (m_controller->Servers().GetAt(i)->destIp == address) {
                return m_controller->Servers().GetAt(i);
            }
        }
        return nullptr;
    }

    /** Runs the event loop until the condition holds. */
    static bool waitFor(const std::function<bool()>& condition) { return WaitUntil(condition, 40s); }

    bool connected()
    {
        return waitFor([this] { return m_controller->IsConnected(); });
    }
    bool retryPending()
    {
        return waitFor([this] { return m_timers.IsRunning(TimerId::Reconnect); });
    }

    // Shows only that something listens on the port: a bare TCP connect, waiting up to a second.
    static bool accepts(uint16_t port)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(1000);
    }

    Sandbox& m_sandbox = Sandbox::Shared();
    TempDir m_work;
    FakeRegistryStore m_registry;
    SettingsManager m_settings { m_work.path(), SecretScrambler(), m_registry, {} };
    LinuxProcesses m_processes;
    FakeClock m_clock;
    FakeUrlOpener m_urlOpener;
    RecordingViews m_views;
    ScriptedUserInterface m_ui;
    FakeTimers m_timers;
    MainWindowLogic m_windowLogic { m_views, m_timers, m_ui };
    // Declared after the objects it is given by reference, so it is destroyed before them.
    std::unique_ptr<ConnectionController> m_controller;
    LocalProxy* m_localProxy = nullptr;
};

TEST_F(ConnectionTest, AKilledServerIsRetriedSilentlyUntilItIsBackThenTheNextDropAsks)
{
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(connected());
    {
        // The inner block bounds the outage: at its closing brace the server is started again,
        // before the timer is fired for the retry that succeeds.
        ServerOutage outage(QStringLiteral("127.0.0.2"));
        ASSERT_TRUE(retryPending()) << "the drop reached the main window";
        EXPECT_FALSE(m_controller->IsConnected());
        EXPECT_FALSE(accepts(LocalPort)) << "the forwarding went with the connection";
        EXPECT_TRUE(m_ui.shown.isEmpty());

        // The server is still down: the retry fails and is retried again, silently.
        ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
        ASSERT_TRUE(retryPending());
        EXPECT_TRUE(m_ui.shown.isEmpty());
    }
    ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
    ASSERT_TRUE(connected());
    EXPECT_TRUE(accepts(LocalPort));

    // Scripted before the outage, because the question comes up while waitFor() runs the event
    // loop.
    m_ui.tunnelDownAnswers = { IUserInterface::TunnelDownAnswer::Exit };
    ServerOutage again(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(waitFor([this] { return !m_ui.shown.isEmpty(); }));
    EXPECT_EQ(m_ui.shown, QStringList { QStringLiteral("tunnel down?") });
    // The answer was Exit, so no further retry may be scheduled.
    EXPECT_FALSE(m_timers.IsRunning(TimerId::Reconnect));
}

TEST_F(ConnectionTest, ATakenLocalPortFailsTheTunnel)
{
    // Holds the port that the forwarding has to listen on, so the tunnel fails although the SSH
    // server itself is up.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, LocalPort));
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_controller->IsConnected());
    EXPECT_FALSE(m_controller->IsBusy());
}

TEST_F(ConnectionTest, AMissingKeyFileFailsTheConnect)
{
    // The removal must succeed, which also proves that the file was there to be missed.
    ASSERT_TRUE(QFile::remove(m_work.file("sshhostkeys/public_key")));
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_controller->IsConnected());
}

TEST_F(ConnectionTest, AChangedHostKeyIsRefused)
{
    HostKeyFiles::Flush();
    QByteArray key = m_work.read("sshhostkeys/127.0.0.4");
    // Changes the last character whatever it was, keeping the length: a key ending in "a0" then
    // ends in "a1", one ending in "7f" in "70".
    key[key.size() - 1] = key.endsWith('0') ? '1' : '0';
    ASSERT_TRUE(m_work.write("sshhostkeys/127.0.0.4", key));
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.4"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_controller->IsConnected());
}

TEST_F(ConnectionTest, ChangesOfServerUnderTrafficLoseNoRequestAndAFailedOneChangesNothing)
{
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(connected());
    const QByteArray pid = m_work.read("Privoxy/privoxy.pid");
    // Requests enter at Privoxy's port, which stays the same while the tunnels behind it are
    // exchanged.
    const uint16_t proxyPort = m_localProxy->ListenPort();
    const QByteArray origin = m_sandbox.Value(QStringLiteral("SANDBOX_ORIGIN_BASE")).toUtf8();
    constexpr qint64 DownloadSize = 8 * 1024 * 1024;
    // Begun before the changes and read after them: it stays on the first tunnel throughout.
    ProxiedRequest download(proxyPort, origin + "/bulk?bytes=" + QByteArray::number(DownloadSize));
    ASSERT_TRUE(download.ReadHead().startsWith("HTTP/1.1 200")) << download.Error().toStdString();
    RequestStream stream(proxyPort, origin + "/echo");

    for (const QString& address :
         { QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.2") }) {
        SCOPED_TRACE(address.toStdString());
        // Counted before the change, so answers given during it count as well: from 12, the wait
        // below ends at 17.
        const int before = stream.Answered();
        ASSERT_TRUE(m_controller->Connect(server(address)));
        EXPECT_TRUE(m_controller->IsConnected()) << "one connection throughout";
        // Waits for the end of the change, not for a connection: IsConnected() is already true
        // from the old tunnel.
        ASSERT_TRUE(waitFor([&] { return !m_controller->IsBusy(); }));
        EXPECT_EQ(m_controller->CurrentServer().destIp.toStdString(), address.toStdString());
        // Requests went on during the change and after it.
        ASSERT_TRUE(waitFor([&] { return stream.Answered() >= before + 5; }));
    }
    EXPECT_TRUE(m_ui.shown.isEmpty()) << m_ui.shown.join(QLatin1Char('|')).toStdString();

    // A change to a server that cannot be had: nothing listens on its SSH port.
    ServerInfo unreachable = *server(QStringLiteral("127.0.0.3"));
    unreachable.sshPort = FreePort();
    ASSERT_TRUE(m_controller->Connect(&unreachable));
    ASSERT_TRUE(waitFor([&] { return !m_controller->IsBusy(); }));
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_EQ(m_controller->CurrentServer().destIp, QStringLiteral("127.0.0.2"));
    // Fatal on a mismatch, because the next line indexes the first entry.
    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_TRUE(m_ui.shown[0].startsWith(QStringLiteral("Change Proxy: Could not connect to the server")));
    const int afterFailure = stream.Answered();
    ASSERT_TRUE(waitFor([&] { return stream.Answered() >= afterFailure + 5; }));

    // Stopped before the failures are read, so that the last request is included.
    stream.Stop();
    EXPECT_EQ(stream.Failed(), 0) << stream.FirstFailure().toStdString();
    // Only now is the body read: all 8,388,608 bytes must arrive, through three completed changes
    // and a failed one.
    EXPECT_EQ(download.ReadBody(), DownloadSize) << download.Error().toStdString();
    EXPECT_EQ(m_work.read("Privoxy/privoxy.pid"), pid) << "the same Privoxy throughout";
}

} // namespace
