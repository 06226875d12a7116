/*
 * Connects the command-line client to a sandbox server, sends a request through the local proxy,
 * interrupts the client and checks that its ports and its Privoxy process are gone. The main test
 * runs once encrypted and once unencrypted. The sandbox is shared between tests, so each starts by
 * resetting it and logging in again, and only then connects.
 */
#include "proxy/PrivoxyCommand.h"
#include "support/CliRunner.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int LocalPort = 18080;

bool accepts(uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(1000);
}

/** Privoxy processes whose working folder is the given one. */
int privoxiesIn(const QString& folder)
{
    // Counts by looking through /proc. Entries such as "self" turn into 0 in toInt() and are
    // skipped, and a process whose links can't be read gives an empty target and doesn't match.
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QFileInfo cwd(QStringLiteral("/proc/%1/cwd").arg(pid));
        // In the folder, or in the folder's place in the private view the client starts it in.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (pid.toInt() > 0
            && (cwd.symLinkTarget() == canonical || cwd.symLinkTarget() == PrivoxyCommand::InView(canonical))
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().contains(QStringLiteral("privoxy"))) {
            ++count;
        }
    }
    return count;
}

class ConnectCommandTest : public testing::TestWithParam<bool>
{
protected:
    // The login comes after the reset and before any connection. A failed ASSERT in here keeps the
    // test body from running.
    void SetUp() override
    {
        m_sandbox.Reset();
        const CliResult login = m_cli.Run(m_sandbox.LoginArguments());
        ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
        ASSERT_EQ(m_cli.Run({ "config", "set", "local_port", QString::number(LocalPort) }).exitCode, 0);
    }

    Sandbox& m_sandbox = Sandbox::Shared();
    CliRunner m_cli;
};

TEST_P(ConnectCommandTest, BrowsingGoesThroughTheServerAndNothingStaysBehind)
{
    const bool unencrypted = GetParam();
    QStringList arguments { "--deployment", m_sandbox.DeploymentFile(), "connect", "--server", "127.0.0.2" };
    if (unencrypted) {
        arguments << QStringLiteral("--unencrypted");
    }
    QProcess client;
    m_cli.Start(client, arguments);
    QString output;
    ASSERT_TRUE(CliRunner::WaitForOutput(client, QStringLiteral("Sarvelo Vezedevu - Connected to: 127.0.0.1"), output))
        << output.toStdString() << client.readAllStandardError().toStdString();

    const QString answer = CliRunner::ThroughTheLocalProxy(
        m_sandbox.Value(QStringLiteral("SANDBOX_ORIGIN")),
        { QStringLiteral("X-Forwarded-For: 10.1.2.3"), QStringLiteral("From: me@example.org") });
    EXPECT_TRUE(answer.endsWith(QStringLiteral("status 200"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("Via: 1.1 sandbox-tinyproxy"))) << "it came through the server's proxy";
    // The first two were sent with the request above and must be dropped on the way.
    // Proxy-Authorization was not sent by the test, so finding it would mean that the proxy login
    // had leaked into the answer.
    for (const char* header : { "X-Forwarded-For:", "From:", "Proxy-Authorization:" }) {
        EXPECT_FALSE(answer.contains(QString::fromLatin1(header), Qt::CaseInsensitive)) << header;
    }
    // The local port is open only in the encrypted run, while Privoxy runs in both.
    EXPECT_EQ(accepts(LocalPort), !unencrypted);
    EXPECT_EQ(privoxiesIn(m_cli.Data().file("Privoxy")), 1);

    ::kill(static_cast<pid_t>(client.processId()), SIGINT);
    ASSERT_TRUE(client.waitForFinished(60000));
    // The client has to handle SIGINT and exit by itself; death by the signal would be reported as
    // CrashExit.
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    // Adds what was printed since WaitForOutput, so that the check sees the end of the whole
    // output.
    output += QString::fromUtf8(client.readAllStandardOutput());
    EXPECT_TRUE(output.endsWith(QStringLiteral("Sarvelo Vezedevu - Disconnected\n"))) << output.toStdString();
    EXPECT_FALSE(accepts(8318));
    EXPECT_FALSE(accepts(LocalPort));
    EXPECT_EQ(privoxiesIn(m_cli.Data().file("Privoxy")), 0);
    EXPECT_EQ(m_cli.Run({ "config", "get", "proxy_mode" }).out, QStringLiteral("0\n")) << "the option is for one run";
    EXPECT_EQ(m_cli.Run({ "config", "get", "last_proxy_dest_ip" }).out, QStringLiteral("127.0.0.2\n"));
}

// Names the runs by mode: false becomes "Encrypted", true "Unencrypted".
INSTANTIATE_TEST_SUITE_P(Modes, ConnectCommandTest, testing::Values(false, true), [](const auto& row) {
    return std::string(row.param ? "Unencrypted" : "Encrypted");
});

// Stands outside the fixture, so it runs once instead of once per mode and does its own reset and
// login.
TEST(ConnectCommandUsageTest, AServerThatIsNotListedIsAnError)
{
    Sandbox& sandbox = Sandbox::Shared();
    sandbox.Reset();
    CliRunner cli;
    ASSERT_EQ(cli.Run(sandbox.LoginArguments()).exitCode, 0);
    const CliResult result = cli.Run({ "--deployment", sandbox.DeploymentFile(), "connect", "--server", "10.9.9.9" });
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("10.9.9.9")));
    EXPECT_EQ(cli.Run({ "connect" }).exitCode, 2);
}

} // namespace
