// The whole way, as a Firefox user meets it: sarvelo-cli installs the extension, the real client
// connects to the sandbox, and the real firefox-esr (headless, on a profile of its own) loads
// pages while it runs and after it has ended. The profile's own proxy is manual and points at a
// recording proxy of the test's, so that neither the system settings nor Firefox's own can pass
// for the tunnel.

#include "support/ByteArrayPrinter.h"
#include "support/CliRunner.h"
#include "support/EnvironmentOverride.h"
#include "firefox/client/FirefoxFirstStart.h"
#include "support/HeadlessFirefox.h"
#include "support/OtherUser.h"
#include "support/RecordingHttpServer.h"
#include "support/Sandbox.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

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

    /** For failures: the phase's routes, what the extension said in Firefox's output, and the hosts' notes. */
    std::string seen(const QByteArray& phase)
    {
        QByteArrayList said;
        for (const QByteArray& line : m_firefox.Output().split('\n')) {
            if (line.contains("sarvelo") || line.contains("Sarvelo")) {
                said << line;
            }
        }
        QFile notes(home() + QStringLiteral("/host-notes"));
        const QByteArray hostNotes = notes.open(QIODevice::ReadOnly) ? notes.readAll() : QByteArray();
        return (routes(phase).join(' ') + "\nFirefox:\n" + said.join('\n') + "\nHosts:\n" + hostNotes).toStdString();
    }

    /**
     * Firefox keeps what its native hosts write on standard error to itself: the installed
     * manifest is pointed at a wrapper that keeps it in host-notes, each line with its host's pid.
     */
    void keepHostNotes()
    {
        const QString manifest = home() + QStringLiteral("/.mozilla/native-messaging-hosts/sarvelo_vezedevu.json");
        QFile file(manifest);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        const QString host = object.value(QStringLiteral("path")).toString();
        ASSERT_FALSE(host.isEmpty());
        const QString wrapper = home() + QStringLiteral("/host-wrapper");
        ASSERT_TRUE(m_cli.Config().write(QStringLiteral("host-wrapper"),
                                         "#!/bin/sh\n"
                                         "echo \"host $$ starts at $(date +%T.%N)\" >>\""
                                             + home().toUtf8()
                                             + "/host-notes\"\n"
                                               "exec \""
                                             + host.toUtf8() + "\" \"$@\" 2>>\"" + home().toUtf8()
                                             + "/host-notes\"\n"));
        ASSERT_TRUE(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        object.insert(QStringLiteral("path"), wrapper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(object).toJson());
    }

    /** Our native host processes started for this home: pid, parent and state of each. */
    QStringList hosts() const
    {
        const QByteArray manifest = home().toUtf8() + "/.mozilla/native-messaging-hosts/sarvelo_vezedevu.json";
        QStringList found;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
            QFile status(QStringLiteral("/proc/%1/status").arg(entry));
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(manifest)
                && status.open(QIODevice::ReadOnly)) {
                QByteArrayList fields;
                for (const QByteArray& line : status.readAll().split('\n')) {
                    if (line.startsWith("State:") || line.startsWith("PPid:")) {
                        fields << line.simplified();
                    }
                }
                found << entry + QLatin1Char(' ') + QString::fromUtf8(fields.join(' '));
            }
        }
        return found;
    }

    /** prefs.js's lines for the preferences the install sets. */
    QByteArrayList installPrefs() const
    {
        QFile prefs(profile(QStringLiteral("prefs.js")));
        QByteArrayList lines;
        if (prefs.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : prefs.readAll().split('\n')) {
                if (line.contains("xpinstall.signatures") || line.contains("extensions.autoDisableScopes")
                    || line.contains("extensions.startupScanScopes")) {
                    lines << line;
                }
            }
        }
        return lines;
    }

    /** Sets the profile's own proxy setting, as Firefox's settings page does while it is closed. */
    void setOwnProxyType(int type)
    {
        QFile prefs(profile(QStringLiteral("prefs.js")));
        ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
        QByteArray text = prefs.readAll();
        prefs.close();
        text.replace(QByteArray("\"network.proxy.type\", 1)"),
                     "\"network.proxy.type\", " + QByteArray::number(type) + ")");
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        prefs.write(text);
    }

    Sandbox& m_sandbox = Sandbox::Shared();
    CliRunner m_cli;
    // Firefox and the client meet in the same runtime folder, as in one session.
    EnvironmentOverride m_runtimeFolder { "XDG_RUNTIME_DIR", m_cli.RuntimeFolder().toUtf8() };
    RecordingHttpServer m_origin { &RecordingHttpServer::PagesInPhases };
    RecordingHttpServer m_ownProxy { OwnProxyName, m_origin };
    QProcess m_client;
    HeadlessFirefox m_firefox { home(), home() };
};

TEST_F(FirefoxFollowsTheClientTest, TheFirstStartAfterTheInstallIsOnTheTunnelFromItsFirstPage)
{
    const CliResult install = m_cli.Run({ "firefox", "install" });
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    EXPECT_TRUE(FirefoxFirstStart::ListenerRecorded(profile())) << "the install's own start of Firefox took it in";
    keepHostNotes();

    // The first start after the install.
    startClient();
    startFirefox("first");
    ASSERT_TRUE(WaitUntil([&] { return routes("first").size() >= 3; }, 60s)) << seen("first");
    EXPECT_EQ(routes("first").first(3), QList<QByteArray>(3, "tunnel")) << seen("first");
    m_firefox.Stop();

    // While it runs, the client goes: Firefox's own settings from then on.
    startFirefox("running");
    // A frame's page through the tunnel: the start page, whose script asks for the frames, has
    // come back. (Ended while the start page is on its way back, the client would take it along, and
    // a page that never came asks for nothing more.)
    ASSERT_TRUE(WaitUntil([&] { return routes("running").count("tunnel") >= 2; }, 60s)) << seen("running");
    endClient();
    qsizetype mark = m_origin.requests.size();
    ASSERT_TRUE(waitForRoute("running", "own", mark, 30s)) << seen("running");
    mark = m_origin.requests.size();
    RunEventsFor(1500ms);
    EXPECT_EQ(routes("running", mark), QList<QByteArray>(routes("running", mark).size(), "own")) << seen("running");
    m_firefox.Stop();

    startFirefox("after");
    ASSERT_TRUE(WaitUntil([&] { return routes("after").size() >= 3; }, 60s)) << seen("after");
    EXPECT_EQ(routes("after").first(3), QList<QByteArray>(3, "own")) << seen("after");
    m_firefox.Stop();
    EXPECT_TRUE(WaitUntil([&] { return hosts().isEmpty(); }, 30s))
        << "the native host ends with Firefox: " << hosts().join(QStringLiteral("; ")).toStdString();

    // A profile whose own setting is "no proxy" goes direct.
    setOwnProxyType(0);
    startFirefox("direct");
    ASSERT_TRUE(WaitUntil([&] { return routes("direct").size() >= 3; }, 60s)) << seen("direct");
    EXPECT_EQ(routes("direct").first(3), QList<QByteArray>(3, "direct")) << seen("direct");
    m_firefox.Stop();

    const CliResult remove = m_cli.Run({ "firefox", "remove" });
    ASSERT_EQ(remove.exitCode, 0) << remove.err.toStdString();
    EXPECT_FALSE(QFile::exists(profile(QStringLiteral("user.js"))));
    EXPECT_FALSE(QFile::exists(profile(QStringLiteral("extensions/%1.xpi").arg(ExtensionId))));
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.mozilla/native-messaging-hosts")));
}

TEST_F(FirefoxFollowsTheClientTest, AnExtensionRemovedInFirefoxLeavesNothingAfterTheClientsStart)
{
    const QByteArrayList before = installPrefs();
    ASSERT_EQ(m_cli.Run({ "firefox", "install" }).exitCode, 0);
    // Firefox copies user.js's values into prefs.js as it runs.
    startFirefox("installed");
    ASSERT_TRUE(WaitUntil([&] { return !routes("installed").isEmpty(); }, 60s)) << seen("installed");
    m_firefox.Stop();

    // As Firefox's add-ons manager removes it: the package goes, and nothing else.
    ASSERT_TRUE(QFile::remove(profile(QStringLiteral("extensions/%1.xpi").arg(ExtensionId))));
    startClient();
    endClient();
    EXPECT_FALSE(QFile::exists(profile(QStringLiteral("user.js"))));
    EXPECT_EQ(installPrefs(), before);
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.mozilla/native-messaging-hosts")));
    const CliResult status = m_cli.Run({ "firefox", "status" });
    EXPECT_TRUE(status.out.contains(QLatin1String("extension: not installed"))) << status.out.toStdString();
}

TEST_F(FirefoxFollowsTheClientTest, AnotherUserOfThisMachineLearnsNothingAndChangesNothing)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a second user needs root";
    }
    const QString other = OtherUser();
    ASSERT_FALSE(other.isEmpty());
    // Holds the old channel's fixed ports, and knocks on the client's socket now and then.
    QProcess stranger;
    stranger.start(
        QStringLiteral("setpriv"),
        AsUser(other,
               { QStringLiteral("/usr/bin/python3"),
                 QStringLiteral("-c"),
                 QStringLiteral("import select,socket,sys\n"
                                "servers=[]\n"
                                "for port in range(8226,8232):\n"
                                "    s=socket.socket()\n"
                                "    s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                                "    s.bind(('127.0.0.1',port)); s.listen(); servers.append(s)\n"
                                "print('holding',flush=True)\n"
                                "accepted=0; joined=0\n"
                                "while True:\n"
                                "    ready,_,_=select.select(servers+[sys.stdin],[],[],0.5)\n"
                                "    if sys.stdin in ready: break\n"
                                "    for s in ready: s.accept(); accepted+=1\n"
                                "    try:\n"
                                "        c=socket.socket(socket.AF_UNIX); c.connect(sys.argv[1]); joined+=1\n"
                                "    except OSError: pass\n"
                                "print('accepted',accepted,'joined',joined,flush=True)\n"),
                 m_cli.RuntimeFolder() + QStringLiteral("/sarvelo-vezedevu-firefox/client") }));
    QByteArray said;
    ASSERT_TRUE(WaitUntil([&] { return (said += stranger.readAllStandardOutput()).contains("holding"); }, 30s))
        << stranger.readAllStandardError().toStdString();

    ASSERT_EQ(m_cli.Run({ "firefox", "install" }).exitCode, 0);
    startClient();
    startFirefox("watched");
    ASSERT_TRUE(WaitUntil([&] { return routes("watched").size() >= 3; }, 60s)) << seen("watched");
    EXPECT_EQ(routes("watched").first(3), QList<QByteArray>(3, "tunnel")) << seen("watched");
    RunEventsFor(2s);
    m_firefox.Stop();
    endClient();

    stranger.closeWriteChannel();
    ASSERT_TRUE(WaitUntil([&] { return stranger.state() == QProcess::NotRunning; }, 30s));
    said += stranger.readAllStandardOutput();
    EXPECT_TRUE(said.contains("accepted 0 joined 0")) << said.toStdString();
}

} // namespace
