#include "platform/linux/LinuxProcesses.h"
#include "support/CliRunner.h"
#include "support/LogindMock.h"
#include "support/Sandbox.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class RunCommandTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_sandbox.Reset();
        const CliResult login = m_cli.Run(m_sandbox.LoginArguments());
        ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
        ASSERT_EQ(m_cli.Run({ "config", "set", "local_port", "18082" }).exitCode, 0);
        // The user's own proxy, before the client ever ran.
        m_cli.Gsettings({ "set", "org.gnome.system.proxy", "mode", "manual" });
        m_cli.Gsettings({ "set", "org.gnome.system.proxy.http", "host", "10.9.8.7" });
        m_cli.Gsettings({ "set", "org.gnome.system.proxy.http", "port", "3128" });
    }

    /** Starts the client and waits until it is connected; what it printed until then goes to output. */
    void startConnected(QProcess& client,
                        const std::vector<std::pair<QString, QString>>& changes = {},
                        QString* printed = nullptr,
                        const QStringList& options = {})
    {
        m_cli.Start(client,
                    QStringList { "--deployment", m_sandbox.DeploymentFile(), "run", "--rule", "nearest" } + options,
                    changes);
        QString output;
        ASSERT_TRUE(CliRunner::WaitForOutput(client, QStringLiteral("Connected to:"), output))
            << output.toStdString() << client.readAllStandardError().toStdString();
        // The browsers are pointed at the local proxy right after the title changes.
        waitForSystemProxy(QStringLiteral("'manual' '127.0.0.1':8318"), 90000);
        if (printed) {
            *printed = output;
        }
    }

    void waitForSystemProxy(const QString& expected, int timeoutMilliseconds)
    {
        WaitUntil([&] { return m_cli.SystemProxy() == expected; }, std::chrono::milliseconds(timeoutMilliseconds));
    }

    /** Whether a request through the local proxy reaches the sandbox's origin. */
    bool browses() const
    {
        return CliRunner::ThroughTheLocalProxy(m_sandbox.Value(QStringLiteral("SANDBOX_ORIGIN")))
            .endsWith(QStringLiteral("status 200"));
    }

    /** Ends the client as Ctrl-C does: it exits cleanly and the system proxy reads proxy again. */
    void interrupt(QProcess& client, const QString& proxy)
    {
        ::kill(static_cast<pid_t>(client.processId()), SIGINT);
        ASSERT_TRUE(client.waitForFinished(60000));
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        EXPECT_EQ(m_cli.SystemProxy(), proxy);
    }

    /** The server in the last "Connected to:" line of the output. */
    static QString connectedServer(const QString& output)
    {
        static const QRegularExpression connected(QStringLiteral("Connected to: (\\S+)"));
        QString server;
        for (auto match = connected.globalMatch(output); match.hasNext();) {
            server = match.next().captured(1);
        }
        return server;
    }

    Sandbox& m_sandbox = Sandbox::Shared();
    CliRunner m_cli;
};

TEST_F(RunCommandTest, TheUsersProxyComesBackWhenTheClientEnds)
{
    const QString before = m_cli.SystemProxy();
    ASSERT_EQ(before, QStringLiteral("'manual' '10.9.8.7':3128"));
    QProcess client;
    startConnected(client);
    EXPECT_EQ(m_cli.SystemProxy(), QStringLiteral("'manual' '127.0.0.1':8318"));
    EXPECT_TRUE(browses());
    interrupt(client, before);
}

TEST_F(RunCommandTest, ProxySettingsThatCannotBeSavedAreReportedAndTheConnectionStays)
{
    // dconf saves through its service on the session bus, and there is none.
    QProcess client;
    m_cli.Start(client,
                { "--deployment", m_sandbox.DeploymentFile(), "run", "--rule", "nearest" },
                { { "GSETTINGS_BACKEND", "dconf" },
                  { "DBUS_SESSION_BUS_ADDRESS", "" },
                  { "DISPLAY", "" },
                  { "XDG_RUNTIME_DIR", m_cli.Config().path() } });
    QString output;
    ASSERT_TRUE(CliRunner::WaitForOutput(client, QStringLiteral("Connected to:"), output)) << output.toStdString();
    EXPECT_TRUE(CliRunner::ThroughTheLocalProxy(m_sandbox.Value(QStringLiteral("SANDBOX_ORIGIN")))
                    .endsWith(QStringLiteral("status 200")))
        << "the local proxy serves browsers set up by hand";

    ::kill(static_cast<pid_t>(client.processId()), SIGINT);
    ASSERT_TRUE(client.waitForFinished(60000));
    const QString errors = QString::fromUtf8(client.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("The browsers could not be pointed at the connection: the system proxy "
                                               "could not be set: dconf cannot save settings without a session bus")))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("dconf-WARNING"))) << "nothing was written to be lost";
}

TEST_F(RunCommandTest, AfterACrashTheNextStartGivesTheProxyBackFirst)
{
    const QString before = m_cli.SystemProxy();
    QProcess client;
    startConnected(client);
    ::kill(static_cast<pid_t>(client.processId()), SIGKILL);
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(m_cli.SystemProxy(), QStringLiteral("'manual' '127.0.0.1':8318")) << "the crash left it pointing at us";

    const CliResult servers = m_cli.Run({ "--deployment", m_sandbox.DeploymentFile(), "servers" });
    EXPECT_EQ(servers.exitCode, 0) << servers.err.toStdString();
    EXPECT_EQ(m_cli.SystemProxy(), before);
}

TEST_F(RunCommandTest, RestoreProxyGivesTheProxyBackAfterACrashButNotFromAConnectedClient)
{
    const QString before = m_cli.SystemProxy();
    const QStringList restore { "--deployment", m_sandbox.DeploymentFile(), "restore-proxy" };
    QProcess client;
    startConnected(client);
    const CliResult refused = m_cli.Run(restore);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("127.0.0.1:8318"))) << refused.err.toStdString();
    EXPECT_EQ(m_cli.SystemProxy(), QStringLiteral("'manual' '127.0.0.1':8318"));

    ::kill(static_cast<pid_t>(client.processId()), SIGKILL);
    ASSERT_TRUE(client.waitForFinished(30000));
    // Its Privoxy follows it out.
    ASSERT_TRUE(WaitUntil([] { return !LinuxProcesses().ListenerOn(8318); }, std::chrono::seconds(30)));
    const CliResult restored = m_cli.Run(restore);
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(m_cli.SystemProxy(), before);
    EXPECT_EQ(m_cli.Run(restore).out, QStringLiteral("No proxy settings to give back: the client holds none.\n"));
}

TEST_F(RunCommandTest, SleepDisconnectsAndGivesTheProxyBackThenWakingReconnectsAfterTheWakeDelay)
{
    const int wakeDelaySeconds = 2;
    LogindMock logind;
    ASSERT_TRUE(logind.IsUp()) << "dbus-daemon did not start";
    ASSERT_TRUE(logind.StartLogind()) << logind.LogindOutput().toStdString();
    const QString before = m_cli.SystemProxy();
    QProcess client;
    QString output;
    startConnected(client,
                   { { "DBUS_SYSTEM_BUS_ADDRESS", logind.Address() } },
                   &output,
                   { "--wake-delay", QString::number(wakeDelaySeconds) });
    ASSERT_EQ(m_cli.SystemProxy(), QStringLiteral("'manual' '127.0.0.1':8318"));
    const QString server = connectedServer(output);
    ASSERT_FALSE(server.isEmpty()) << output.toStdString();
    ASSERT_TRUE(logind.WaitForInhibitors(1, 30000)) << "the client holds the sleep back";

    ASSERT_TRUE(logind.EmitPrepareForSleep(true));
    // The inhibitor goes only once the client has disconnected and given the proxy back.
    ASSERT_TRUE(logind.WaitForInhibitors(0, 30000));
    EXPECT_EQ(m_cli.SystemProxy(), before);
    QString asleep;
    EXPECT_TRUE(CliRunner::WaitForOutput(client, QStringLiteral("Disconnected"), asleep, 10000))
        << asleep.toStdString();
    EXPECT_FALSE(browses()) << "nothing goes through while asleep";

    QElapsedTimer sinceWake;
    sinceWake.start();
    ASSERT_TRUE(logind.EmitPrepareForSleep(false));
    QString awake;
    ASSERT_TRUE(CliRunner::WaitForOutput(client, QStringLiteral("Connected to:"), awake, 60000)) << awake.toStdString();
    // A timer may fire up to 5 % early.
    EXPECT_GE(sinceWake.elapsed(), wakeDelaySeconds * 950) << "not before the delay";
    EXPECT_EQ(connectedServer(awake), server) << "the same server";
    EXPECT_TRUE(logind.WaitForInhibitors(1, 30000)) << "the next sleep is held back again";
    waitForSystemProxy(QStringLiteral("'manual' '127.0.0.1':8318"), 30000);
    EXPECT_EQ(m_cli.SystemProxy(), QStringLiteral("'manual' '127.0.0.1':8318"));
    EXPECT_TRUE(browses());
    interrupt(client, before);
    EXPECT_TRUE(logind.WaitForInhibitors(0, 10000)) << "an ended client holds nothing";
}

TEST_F(RunCommandTest, ServersShowsTheirResponseTimes)
{
    const CliResult result = m_cli.Run({ "--deployment", m_sandbox.DeploymentFile(), "servers" });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("Sandbox"));
    ASSERT_EQ(lines.size(), 4) << result.out.toStdString();
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        if (line.contains(m_sandbox.Value(QStringLiteral("SANDBOX_SILENT_SERVER")))) {
            EXPECT_TRUE(line.contains(QStringLiteral("Unknown")));
        } else {
            EXPECT_TRUE(QRegularExpression(QStringLiteral(" \\d+ ms ")).match(line).hasMatch());
        }
    }
    EXPECT_TRUE(lines[0].contains(QStringLiteral("127.0.0.2"))) << "in list order";
}

TEST_F(RunCommandTest, BadOptionsAreRefused)
{
    for (const QStringList& arguments : { QStringList { "run", "--switch", "3" },
                                          QStringList { "run", "extra" },
                                          QStringList { "run", "--wake-delay", "0" },
                                          QStringList { "run", "--wake-delay", "ten" } }) {
        EXPECT_EQ(m_cli.Run(arguments).exitCode, 2) << arguments.join(' ').toStdString();
    }
    const CliResult unknownCountry =
        m_cli.Run({ "--deployment", m_sandbox.DeploymentFile(), "run", "--rule", "JP", "--no-system-proxy" });
    EXPECT_EQ(unknownCountry.exitCode, 2);
    EXPECT_TRUE(unknownCountry.err.contains(QStringLiteral("JP")));
}

} // namespace
