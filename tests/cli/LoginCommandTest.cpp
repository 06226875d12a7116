#include "support/CliRunner.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;

class LoginCommandTest : public testing::Test
{
protected:
    void SetUp() override { m_sandbox.Reset(); }

    CliResult login(const QString& deployment, const QStringList& credentials)
    {
        return m_cli.Run(QStringList { QStringLiteral("--deployment"), deployment, QStringLiteral("login") }
                         + credentials);
    }

    QStringList goodCredentials() const
    {
        return { QStringLiteral("--user"),
                 m_sandbox.Value(QStringLiteral("SANDBOX_USER")),
                 QStringLiteral("--password"),
                 m_sandbox.Value(QStringLiteral("SANDBOX_PASSWORD")) };
    }

    /** The sandbox's deployment with one line changed. */
    QString deploymentWith(const QString& key, const QString& value)
    {
        QFile in(m_sandbox.DeploymentFile());
        in.open(QIODevice::ReadOnly);
        QString text = QString::fromUtf8(in.readAll());
        text.replace(QRegularExpression(QStringLiteral("(?m)^%1 = .*$").arg(key)),
                     QStringLiteral("%1 = %2").arg(key, value));
        m_files.write("deployment.ini", text.toUtf8());
        return m_files.file("deployment.ini");
    }

    Sandbox& m_sandbox = Sandbox::Shared();
    CliRunner m_cli;
    TempDir m_files;
};

TEST_F(LoginCommandTest, StoresTheAccountAndFetchesEverything)
{
    const CliResult result = login(m_sandbox.DeploymentFile(), goodCredentials());
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("Sandbox Frankfurt")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("country")));

    const TempDir& data = m_cli.Data();
    EXPECT_TRUE(data.read("sshhostkeys/public_key").startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 { QStringLiteral("-y"), QStringLiteral("-f"), data.file("sshhostkeys/public_key") });
    keygen.waitForFinished();
    QFile account(m_sandbox.Value(QStringLiteral("SANDBOX_ACCOUNT_PUB")));
    account.open(QIODevice::ReadOnly);
    EXPECT_EQ(keygen.readAllStandardOutput().trimmed().split(' ').mid(0, 2),
              account.readAll().trimmed().split(' ').mid(0, 2));
    for (const QString& server : m_sandbox.Value(QStringLiteral("SANDBOX_SERVERS")).split(QLatin1Char(' '))) {
        if (server != m_sandbox.Value(QStringLiteral("SANDBOX_SILENT_SERVER"))) {
            EXPECT_TRUE(data.read("sshhostkeys/" + server).startsWith("0x")) << server.toStdString();
        }
    }
    for (const char* key : { "vpnclient.key", "vpnclient.crt", "ta.key" }) {
        EXPECT_TRUE(data.exists(QStringLiteral("OpenVPNPortable/data/config/keys/") + key)) << key;
    }

    // Stored: the next login needs no credentials.
    EXPECT_EQ(m_cli.Run({ "config", "get", "username" }).out.trimmed(),
              m_sandbox.Value(QStringLiteral("SANDBOX_USER")));
    EXPECT_EQ(login(m_sandbox.DeploymentFile(), {}).exitCode, 0);
}

TEST_F(LoginCommandTest, FailuresUseTheProgramsMessagesAndStoreNothing)
{
    const QString noAnswer = QStringLiteral("Connection to server wasn't successful, can't validate access key");
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString closedPort = QString::number(closed.serverPort());
    closed.close();

    struct Case {
        const char* name;
        QString deployment;
        QStringList credentials;
        QString message;
    };
    const std::vector<Case> cases {
        { "wrong password",
          m_sandbox.DeploymentFile(),
          { "--user", m_sandbox.Value(QStringLiteral("SANDBOX_USER")), "--password", "wrong" },
          QStringLiteral("User credentials are invalid, check your login details") },
        { "service down",
          deploymentWith(QStringLiteral("base_url"), QStringLiteral("https://127.0.0.1:%1/svo/").arg(closedPort)),
          goodCredentials(),
          noAnswer },
        { "certificate not trusted",
          deploymentWith(QStringLiteral("ca_bundle"), QString()),
          goodCredentials(),
          noAnswer },
        { "at sign",
          m_sandbox.DeploymentFile(),
          { "--user", "me@example", "--password", "x" },
          QStringLiteral("Username can't contains '@' character") },
        { "empty password",
          m_sandbox.DeploymentFile(),
          { "--user", "me", "--password", "" },
          QStringLiteral("Username and Password fileds can't be empty.") },
        { "nothing stored", m_sandbox.DeploymentFile(), {}, QStringLiteral("--user") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliRunner cli;
        const CliResult result = cli.Run(
            QStringList { QStringLiteral("--deployment"), c.deployment, QStringLiteral("login") } + c.credentials);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        EXPECT_FALSE(cli.Data().exists("settings.ini"));
        EXPECT_FALSE(cli.Data().exists("sshhostkeys"));
    }
}

TEST_F(LoginCommandTest, ExchangeFailuresAfterAGoodLogin)
{
    ASSERT_EQ(login(m_sandbox.DeploymentFile(), goodCredentials()).exitCode, 0);
    const std::vector<std::pair<const char*, QString>> cases {
        { "fail?what=cert&mode=empty", QStringLiteral("Cannot download certificate for connection! Retry?") },
        { "fail?what=list&mode=empty", QStringLiteral("Can't download updated list of proxy servers.") },
    };
    for (const auto& [hook, message] : cases) {
        SCOPED_TRACE(hook);
        m_sandbox.Reset();
        m_sandbox.Admin(QString::fromLatin1(hook));
        CliRunner fresh;
        const CliResult result = fresh.Run(
            QStringList { QStringLiteral("--deployment"), m_sandbox.DeploymentFile(), QStringLiteral("login") }
            + goodCredentials());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains(message)) << result.err.toStdString();
    }
}

TEST_F(LoginCommandTest, ASilentServiceNeverHoldsUpCtrlC)
{
    struct Case {
        const char* name;
        bool accountStored;
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] {
        { "login, checking new credentials", false, QStringList { "login" } + goodCredentials(), 1 },
        { "login, the stored account's exchange", true, { "login" }, 1 },
        { "run, checking new credentials", false, QStringList { "run", "--no-system-proxy" } + goodCredentials(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sandbox.Reset();
        CliRunner cli;
        if (c.accountStored) {
            ASSERT_EQ(cli.Run(m_sandbox.LoginArguments()).exitCode, 0);
        }
        ASSERT_EQ(QProcess::execute(Sandbox::Script(), { "stall", m_sandbox.Dir(), "on" }), 0);
        QProcess process;
        cli.Start(process, QStringList { "--deployment", m_sandbox.DeploymentFile() } + c.arguments);
        ASSERT_TRUE(WaitUntil([&] { return m_sandbox.Count(QStringLiteral("held")) == 1; }, 60s))
            << "the client never reached the service";

        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        // The stalled service never answers, and the client's own limits would end the request
        // only after 30 s without data.
        ASSERT_TRUE(process.waitForFinished(15000)) << "Ctrl-C waited for the service";
        EXPECT_TRUE(WaitUntil([&] { return m_sandbox.Count(QStringLiteral("held")) == 0; }, 60s))
            << "the client hung up on the held request";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode) << process.readAllStandardError().toStdString();
    }
    m_sandbox.Reset();
}

} // namespace
