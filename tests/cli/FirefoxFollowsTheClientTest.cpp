// The whole way, as a Firefox user meets it: sarvelo-cli installs the extension, the real client
// connects to the sandbox, and the real firefox-esr (headless, on a profile of its own) loads
// pages while it runs and after it has ended. The profile's own proxy is manual and points at a
// recording proxy of the test's, so that neither the system settings nor Firefox's own can pass
// for the tunnel.

#include "support/ByteArrayPrinter.h"
#include "support/CliRunner.h"
#include "support/FirefoxStartupRecord.h"
#include "support/HeadlessFirefox.h"
#include "support/RecordingHttpServer.h"
#include "support/Sandbox.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

const QString ExtensionId = QStringLiteral("firefox-extension@sarvelo-vezedevu");
const QByteArray OwnProxyName = "profile-own-proxy";
const QByteArray TunnelProxyName = "sandbox-tinyproxy";

class FirefoxFollowsTheClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeadlessFirefox::Installed()) << "firefox-esr is missing: scripts/setup installs it";
        m_sandbox.Reset();
        const CliResult login = m_cli.Run(m_sandbox.LoginArguments());
        ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
        ASSERT_TRUE(m_origin.Listen(0, QHostAddress(QHostAddress::LocalHostIPv6)));
        ASSERT_TRUE(m_ownProxy.Listen());
        makeProfile();
    }

    void TearDown() override
    {
        m_firefox.Stop();
        if (m_client.state() != QProcess::NotRunning) {
            m_client.kill();
            m_client.waitForFinished();
        }
    }

    QString home() const { return m_cli.Config().path(); }
    QString profile(const QString& name = {}) const
    {
        return home() + QStringLiteral("/.mozilla/firefox/sarvelo.test/") + name;
    }

    /** A profile as Firefox makes one, marked as the default; its own proxy is manual. */
    void makeProfile()
    {
        ASSERT_TRUE(HeadlessFirefox::CopyFreshProfile(profile()));
        ASSERT_TRUE(m_cli.Config().write(QStringLiteral(".mozilla/firefox/profiles.ini"),
                                         "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
                                         "[Profile0]\nName=default\nIsRelative=1\nPath=sarvelo.test\nDefault=1\n"));
        const QByteArray own = QByteArray::number(m_ownProxy.Port());
        ASSERT_TRUE(m_cli.Config().write(QStringLiteral(".mozilla/firefox/sarvelo.test/prefs.js"),
                                         "user_pref(\"network.proxy.type\", 1);\n"
                                         "user_pref(\"network.proxy.http\", \"127.0.0.1\");\n"
                                         "user_pref(\"network.proxy.http_port\", "
                                             + own
                                             + ");\n"
                                               // The origin is on loopback, which Firefox never proxies by default.
                                               "user_pref(\"network.proxy.allow_hijacking_localhost\", true);\n"
                                               "user_pref(\"network.proxy.no_proxies_on\", \"\");\n"
                                               "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                               "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n"));
    }

    void startClient()
    {
        m_cli.Start(m_client, { "--deployment", m_sandbox.DeploymentFile(), "run", "--rule", "nearest" });
        QString output;
        ASSERT_TRUE(CliRunner::WaitForOutput(m_client, QStringLiteral("Connected to:"), output))
            << output.toStdString() << m_client.readAllStandardError().toStdString();
    }

    /** As Ctrl-C ends it. */
    void endClient()
    {
        ::kill(static_cast<pid_t>(m_client.processId()), SIGINT);
        // Firefox's requests of the meantime are answered.
        ASSERT_TRUE(WaitUntil([&] { return m_client.state() == QProcess::NotRunning; }, 60s));
        EXPECT_EQ(m_client.exitCode(), 0) << m_client.readAllStandardError().toStdString();
    }

    /** Firefox as a user starts it, on /phase/start: a page that loads /phase/page?n=1, 2, ... in a frame. */
    void startFirefox(const QByteArray& phase)
    {
        ASSERT_TRUE(m_firefox.Start(
            { QStringLiteral("--profile"), profile(), QString::fromLatin1(m_origin.Url() + '/' + phase + "/start") }));
    }

    /** How the requests of a phase reached the origin, from the index'th on: "tunnel", "own" or "direct". */
    QList<QByteArray> routes(const QByteArray& phase, qsizetype from = 0) const
    {
        QList<QByteArray> result;
        for (qsizetype i = from; i < m_origin.requests.size(); ++i) {
            const RecordingHttpServer::Request& request = m_origin.requests[i];
            if (request.target.startsWith('/' + phase + '/')) {
                result << (request.via.contains(TunnelProxyName) ? QByteArray("tunnel")
                           : request.via.contains(OwnProxyName)  ? QByteArray("own")
                                                                 : QByteArray("direct"));
            }
        }
        return result;
    }

    bool waitForRoute(const QByteArray& phase, const QByteArray& route, qsizetype from, std::chrono::milliseconds limit)
    {
        return WaitUntil([&] { return routes(phase, from).contains(route); }, limit);
    }

    std::string seen(const QByteArray& phase) const { return routes(phase).join(' ').toStdString(); }

    /** Our native host processes started for this home. */
    int hostsRunning() const
    {
        const QByteArray manifest = home().toUtf8() + "/.mozilla/native-messaging-hosts/sarvelo_vezedevu.json";
        int count = 0;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(manifest)) {
                ++count;
            }
        }
        return count;
    }

    Sandbox& m_sandbox = Sandbox::Shared();
    CliRunner m_cli;
    RecordingHttpServer m_origin { &RecordingHttpServer::PagesInPhases };
    RecordingHttpServer m_ownProxy { OwnProxyName, m_origin };
    QProcess m_client;
    HeadlessFirefox m_firefox { home(), home() };
};

TEST_F(FirefoxFollowsTheClientTest, PagesPassTheTunnelWhileTheClientIsConnectedAndOnlyThen)
{
    const CliResult install = m_cli.Run({ "firefox", "install" });
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();

    // The first start after the install: Firefox may load the first page before the extension
    // runs, so that page is not judged.
    startClient();
    startFirefox("first");
    ASSERT_TRUE(waitForRoute("first", "tunnel", 0, 60s)) << seen("first");

    endClient();
    qsizetype mark = m_origin.requests.size();
    ASSERT_TRUE(waitForRoute("first", "own", mark, 30s)) << seen("first");
    mark = m_origin.requests.size();
    RunEventsFor(1500ms);
    EXPECT_EQ(routes("first", mark), QList<QByteArray>(routes("first", mark).size(), "own")) << seen("first");
    ASSERT_TRUE(WaitUntil([&] { return FirefoxRecordedProxyListener(profile()); }, 30s));
    m_firefox.Stop();

    startClient();
    startFirefox("connected");
    ASSERT_TRUE(WaitUntil([&] { return routes("connected").size() >= 3; }, 60s)) << seen("connected");
    EXPECT_EQ(routes("connected").first(3), QList<QByteArray>(3, "tunnel")) << seen("connected");
    m_firefox.Stop();
    endClient();

    startFirefox("after");
    ASSERT_TRUE(WaitUntil([&] { return routes("after").size() >= 3; }, 60s)) << seen("after");
    EXPECT_EQ(routes("after").first(3), QList<QByteArray>(3, "own")) << seen("after");
    m_firefox.Stop();
    EXPECT_TRUE(WaitUntil([&] { return hostsRunning() == 0; }, 30s)) << "the native host ends with Firefox";

    const CliResult remove = m_cli.Run({ "firefox", "remove" });
    ASSERT_EQ(remove.exitCode, 0) << remove.err.toStdString();
    EXPECT_FALSE(QFile::exists(profile(QStringLiteral("user.js"))));
    EXPECT_FALSE(QFile::exists(profile(QStringLiteral("extensions/%1.xpi").arg(ExtensionId))));
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.mozilla/native-messaging-hosts")));
}

} // namespace
