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

namespace {

using namespace std::chrono_literals;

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
        EXPECT_EQ(QProcess::execute(Sandbox::Script(), { action, Sandbox::Shared().Dir(), m_address }), 0);
    }

    QString m_address;
    bool m_ended = false;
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
        m_settings.username = m_sandbox.Value(QStringLiteral("SANDBOX_USER"));
        m_settings.password = m_sandbox.Value(QStringLiteral("SANDBOX_PASSWORD"));
        m_settings.localPort = LocalPort;
        ConnectionController::Parts parts;
        parts.tunnel = std::make_unique<SshConnection>(m_work.path());
        // Privoxy on a port of its own, so that this test runs beside the programs on the usual one.
        parts.localProxy = std::make_unique<LocalProxy>(
            m_processes,
            m_work.path(),
            m_work.path(),
            [this](const QString& text, const QString& caption) { m_ui.ShowText(text, caption, {}); },
            FreePort());
        m_localProxy = static_cast<LocalProxy*>(parts.localProxy.get());
        m_controller = std::make_unique<ConnectionController>(m_settings,
                                                              m_windowLogic,
                                                              m_ui,
                                                              m_clock,
                                                              m_urlOpener,
                                                              m_work.file("sshhostkeys"),
                                                              ConnectionController::Site {},
                                                              std::move(parts));
        m_windowLogic.Attach(*m_controller);
        m_controller->Servers().Load(*list);
    }

    void TearDown() override
    {
        m_controller->StopWorkers();
        m_controller->Disconnect(false);
    }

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
    std::unique_ptr<ConnectionController> m_controller;
    LocalProxy* m_localProxy = nullptr;
};

TEST_F(ConnectionTest, AKilledServerIsRetriedSilentlyUntilItIsBackThenTheNextDropAsks)
{
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(connected());
    {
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

    m_ui.tunnelDownAnswers = { IUserInterface::TunnelDownAnswer::Exit };
    ServerOutage again(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(waitFor([this] { return !m_ui.shown.isEmpty(); }));
    EXPECT_EQ(m_ui.shown, QStringList { QStringLiteral("tunnel down?") });
    EXPECT_FALSE(m_timers.IsRunning(TimerId::Reconnect));
}

TEST_F(ConnectionTest, ATakenLocalPortFailsTheTunnel)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, LocalPort));
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_controller->IsConnected());
    EXPECT_FALSE(m_controller->IsBusy());
}

TEST_F(ConnectionTest, AMissingKeyFileFailsTheConnect)
{
    ASSERT_TRUE(QFile::remove(m_work.file("sshhostkeys/public_key")));
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_controller->IsConnected());
}

TEST_F(ConnectionTest, AChangedHostKeyIsRefused)
{
    HostKeyFiles::Flush();
    QByteArray key = m_work.read("sshhostkeys/127.0.0.4");
    key[key.size() - 1] = key.endsWith('0') ? '1' : '0';
    ASSERT_TRUE(m_work.write("sshhostkeys/127.0.0.4", key));
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.4"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_controller->IsConnected());
}

TEST_F(ConnectionTest, AChangeOfServerLeavesPrivoxyAndItsFilesAlone)
{
    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(m_localProxy->IsRunning());
    const QString folder = m_localProxy->PrivoxyFolder();
    const QByteArray pid = m_work.read("Privoxy/privoxy.pid");
    const QByteArray config = m_work.read("Privoxy/config.txt");
    const QDateTime written = QFileInfo(folder + QStringLiteral("/config.txt")).lastModified();

    ASSERT_TRUE(m_controller->Connect(server(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(waitFor([this] {
        return m_controller->IsConnected() && m_controller->CurrentServer().destIp == QLatin1String("127.0.0.3");
    }));
    EXPECT_EQ(m_work.read("Privoxy/privoxy.pid"), pid);
    EXPECT_EQ(m_work.read("Privoxy/config.txt"), config);
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/config.txt")).lastModified(), written);
    EXPECT_TRUE(m_localProxy->IsRunning());
}

} // namespace
