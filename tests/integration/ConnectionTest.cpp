#include "CLocalProxy.h"
#include "CSVODoc.h"
#include "FakeRegistryStore.h"
#include "FakeClock.h"
#include "FakeTimers.h"
#include "FakeUrlOpener.h"
#include "LinuxProcesses.h"
#include "MainFrameLogic.h"
#include "RecordingViews.h"
#include "Sandbox.h"
#include "SandboxAccount.h"
#include "ScriptedUserInterface.h"
#include "SettingsManager.h"
#include "SshConnection.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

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
        CSVODoc::Parts parts;
        parts.tunnel = std::make_unique<SshConnection>(m_work.path());
        parts.localProxy = std::make_unique<CLocalProxy>(
            m_processes, m_work.path(), m_work.path(), [this](const QString& text, const QString& caption) {
                m_ui.ShowError(text, caption, {});
            });
        m_localProxy = static_cast<CLocalProxy*>(parts.localProxy.get());
        m_document = std::make_unique<CSVODoc>(m_settings,
                                               m_frame,
                                               m_ui,
                                               m_clock,
                                               m_urlOpener,
                                               m_work.file("sshhostkeys"),
                                               CSVODoc::Site {},
                                               std::move(parts));
        m_frame.Attach(*m_document);
        m_document->Servers().Load(*list);
    }

    void TearDown() override
    {
        m_document->StopWorkers();
        m_document->disconnect(false);
    }

    const ServerInfo* server(const QString& address)
    {
        for (int i = 0; i < m_document->Servers().GetCount(); ++i) {
            if (m_document->Servers().GetAt(i)->destIp == address) {
                return m_document->Servers().GetAt(i);
            }
        }
        return nullptr;
    }

    /** Runs the event loop until the condition holds. */
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 40000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return condition();
    }

    bool connected()
    {
        return waitFor([this] { return m_document->IsConnected(); });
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
    SettingsManager m_settings { m_work.path(), CEncrypt(), m_registry, {} };
    LinuxProcesses m_processes;
    FakeClock m_clock;
    FakeUrlOpener m_urlOpener;
    RecordingViews m_views;
    ScriptedUserInterface m_ui;
    FakeTimers m_timers;
    MainFrameLogic m_frame { m_views, m_timers, m_ui };
    std::unique_ptr<CSVODoc> m_document;
    CLocalProxy* m_localProxy = nullptr;
};

TEST_F(ConnectionTest, AKilledServerIsRetriedSilentlyUntilItIsBackThenTheNextDropAsks)
{
    ASSERT_TRUE(m_document->Connect(server(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(connected());
    {
        ServerOutage outage(QStringLiteral("127.0.0.2"));
        ASSERT_TRUE(retryPending()) << "the drop reached the main window";
        EXPECT_FALSE(m_document->IsConnected());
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
    ASSERT_TRUE(m_document->Connect(server(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_document->IsConnected());
    EXPECT_FALSE(m_document->IsBusy());
}

TEST_F(ConnectionTest, AMissingKeyFileFailsTheConnect)
{
    ASSERT_TRUE(QFile::remove(m_work.file("sshhostkeys/public_key")));
    ASSERT_TRUE(m_document->Connect(server(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_document->IsConnected());
}

TEST_F(ConnectionTest, AChangedHostKeyIsRefused)
{
    QByteArray key = m_work.read("sshhostkeys/127.0.0.4");
    key[key.size() - 1] = key.endsWith('0') ? '1' : '0';
    ASSERT_TRUE(m_work.write("sshhostkeys/127.0.0.4", key));
    ASSERT_TRUE(m_document->Connect(server(QStringLiteral("127.0.0.4"))));
    ASSERT_TRUE(retryPending());
    EXPECT_FALSE(m_document->IsConnected());
}

TEST_F(ConnectionTest, AChangeOfServerLeavesPrivoxyAndItsFilesAlone)
{
    ASSERT_TRUE(m_document->Connect(server(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(m_localProxy->IsRunning());
    const QString folder = m_localProxy->PrivoxyFolder();
    const QByteArray pid = m_work.read("Privoxy/privoxy.pid");
    const QByteArray config = m_work.read("Privoxy/config.txt");
    const QDateTime written = QFileInfo(folder + QStringLiteral("/config.txt")).lastModified();

    ASSERT_TRUE(m_document->Connect(server(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(waitFor([this] {
        return m_document->IsConnected() && m_document->CurrentServer().destIp == QLatin1String("127.0.0.3");
    }));
    EXPECT_EQ(m_work.read("Privoxy/privoxy.pid"), pid);
    EXPECT_EQ(m_work.read("Privoxy/config.txt"), config);
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/config.txt")).lastModified(), written);
    EXPECT_TRUE(m_localProxy->IsRunning());
}

} // namespace
