// Our Firefox extension and native host as Firefox runs them: the real firefox-esr, headless, on
// a fresh HOME and profile prepared here as the install does it, with the client's real end of the
// channel in a runtime folder of the test's own, and an origin with two recording proxies: the
// client's, and the profile's own manual proxy, so that neither the system settings nor a direct
// connection can pass for the extension's doing.

#include "firefox/channel/ChannelFolder.h"
#include "firefox/client/FirefoxAnnounceServer.h"
#include "firefox/host/NativeMessageCodec.h"
#include "support/ByteArrayPrinter.h"
#include "support/EnvironmentOverride.h"
#include "firefox/client/FirefoxFirstStart.h"
#include "support/HeadlessFirefox.h"
#include "support/RecordingHttpServer.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

const QString ExtensionId = QStringLiteral("firefox-extension@sarvelo-vezedevu");
const QByteArray ClientProxyName = "client-proxy";
const QByteArray OwnProxyName = "profile-own-proxy";

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// --- The host program alone, on its standard input and output -----------------------------------

class FirefoxHostProgramTest : public testing::Test
{
protected:
    void start(QProcess& host)
    {
        // As Firefox starts it: the manifest's path and the extension's id.
        host.start(QStringLiteral(SVO_FIREFOX_HOST), { QStringLiteral("/nowhere/sarvelo_vezedevu.json"), ExtensionId });
        ASSERT_TRUE(host.waitForStarted());
    }

    /** The next message on the host's standard output. */
    QByteArray next(QProcess& host, std::chrono::milliseconds limit = 30s)
    {
        NativeMessageCodec::Result result;
        WaitUntil(
            [&] {
                if (result.status == NativeMessageCodec::Status::Incomplete) {
                    m_codec.Append(host.readAllStandardOutput());
                    result = m_codec.Next();
                }
                return result.status != NativeMessageCodec::Status::Incomplete;
            },
            limit);
        return result.status == NativeMessageCodec::Status::Message ? compact(result.message) : QByteArray();
    }

    bool ends(QProcess& host)
    {
        host.closeWriteChannel();
        return WaitUntil([&] { return host.state() == QProcess::NotRunning; }, 30s)
               && host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0;
    }

    QTemporaryDir m_runtime;
    EnvironmentOverride m_runtimeFolder { "XDG_RUNTIME_DIR", m_runtime.path().toUtf8() };
    NativeMessageCodec m_codec;
};

TEST_F(FirefoxHostProgramTest, BridgesTheExtensionAndTheClient)
{
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
    FirefoxAnnounceServer client([] { return true; }, [] {}, ChannelFolder::Path(), {});
    ASSERT_TRUE(client.StartListening());
    client.SetFfProxy(QStringLiteral("127.0.0.1"), QString::number(proxy.serverPort()));

    QProcess host;
    start(host);
    host.write(NativeMessageCodec::Encode({ { QStringLiteral("hello"), 1 } }));
    const QByteArray on = compact({ { QStringLiteral("proxy"), QStringLiteral("on") },
                                    { QStringLiteral("host"), QStringLiteral("127.0.0.1") },
                                    { QStringLiteral("port"), int(proxy.serverPort()) } });
    EXPECT_EQ(next(host), on);
    EXPECT_TRUE(WaitUntil([&] { return client.IsAcknowledged(); }, 30s));

    client.DisableFfProxy();
    EXPECT_EQ(next(host), R"({"proxy":"off"})");
    EXPECT_TRUE(WaitUntil([&] { return client.IsAcknowledged(); }, 30s));
    EXPECT_TRUE(ends(host));
}

TEST_F(FirefoxHostProgramTest, WithoutAClientTellsOffAndSaysWhyOnStandardError)
{
    QProcess host;
    start(host);
    host.write(NativeMessageCodec::Encode({ { QStringLiteral("hello"), 1 } }));
    EXPECT_EQ(next(host, 30s), R"({"proxy":"off"})");
    EXPECT_TRUE(ends(host));
    EXPECT_TRUE(host.readAllStandardError().contains(ChannelFolder::Path().toUtf8()));
}

TEST_F(FirefoxHostProgramTest, EndsWhenFirefoxIsGoneBeforeItStarted)
{
    // Its output already closed, as when Firefox was ended while starting it: the first thing it
    // tells fails, and it ends although its input stays open.
    QProcess host;
    host.start(QStringLiteral("sh"),
               { QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" \"$@\" >&-"),
                 QStringLiteral(SVO_FIREFOX_HOST),
                 QStringLiteral("/nowhere/sarvelo_vezedevu.json"),
                 ExtensionId });
    ASSERT_TRUE(host.waitForStarted());
    EXPECT_TRUE(WaitUntil([&] { return host.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    host.kill();
    host.waitForFinished();
}

// --- Firefox --------------------------------------------------------------------------------------

class FirefoxExtensionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeadlessFirefox::Installed()) << "firefox-esr is missing: scripts/setup installs it";
        ASSERT_TRUE(m_origin.Listen());
        ASSERT_TRUE(m_clientProxy.Listen());
        ASSERT_TRUE(m_ownProxy.Listen());
        ASSERT_TRUE(m_client.StartListening());
        prepareProfile();
    }

    void TearDown() override { stopFirefox(); }

    /**
     * A profile after Firefox's first start, then what the install does, and the test's own
     * prefs: the profile's proxy, loopback through proxies.
     */
    void prepareProfile()
    {
        ASSERT_TRUE(HeadlessFirefox::CopyFreshProfile(profile()));
        const QByteArray userJs =
            QByteArray() + "user_pref(\"xpinstall.signatures.required\", false);\n"
            + "user_pref(\"extensions.autoDisableScopes\", 0);\n" + "user_pref(\"extensions.startupScanScopes\", 1);\n"
            + "user_pref(\"network.proxy.type\", 1);\n" + "user_pref(\"network.proxy.http\", \"127.0.0.1\");\n"
            + "user_pref(\"network.proxy.http_port\", " + QByteArray::number(m_ownProxy.Port()) + ");\n"
            + "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");\n" + "user_pref(\"network.proxy.ssl_port\", "
            + QByteArray::number(m_ownProxy.Port())
            + ");\n"
            // The origin and the proxies are on loopback, which Firefox never
            // proxies by default.
            + "user_pref(\"network.proxy.allow_hijacking_localhost\", true);\n"
            + "user_pref(\"network.proxy.no_proxies_on\", \"\");\n"
            + "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
            + "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n";
        ASSERT_TRUE(writeFile(profile(QStringLiteral("user.js")), userJs));
        QDir().mkpath(profile(QStringLiteral("extensions")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(SVO_FIREFOX_XPI),
                                profile(QStringLiteral("extensions/%1.xpi").arg(ExtensionId))));
        const QJsonObject manifest { { QStringLiteral("name"), QStringLiteral("sarvelo_vezedevu") },
                                     { QStringLiteral("description"), QStringLiteral("Sarvelo Vezedevu") },
                                     { QStringLiteral("path"), QStringLiteral(SVO_FIREFOX_HOST) },
                                     { QStringLiteral("type"), QStringLiteral("stdio") },
                                     { QStringLiteral("allowed_extensions"), QJsonArray { ExtensionId } } };
        ASSERT_TRUE(writeFile(m_home.filePath(QStringLiteral(".mozilla/native-messaging-hosts/sarvelo_vezedevu.json")),
                              QJsonDocument(manifest).toJson()));
    }

    QString profile(const QString& name = {}) const { return m_home.filePath(QStringLiteral("profile/") + name); }

    /** Starts Firefox on /phase/start, a page that loads /phase/page?n=1, 2, ... in a frame. */
    void startFirefox(const QByteArray& phase)
    {
        ASSERT_TRUE(m_firefox.Start(
            { QStringLiteral("--profile"),
              profile(),
              QStringLiteral("http://127.0.0.1:%1/%2/start").arg(m_origin.Port()).arg(QString::fromLatin1(phase)) }));
    }

    /** As a user closes it: Firefox ends its native host too. */
    void stopFirefox()
    {
        if (!m_firefox.IsRunning()) {
            return;
        }
        m_firefox.Stop();
        // Its host ends once Firefox has closed its input.
        WaitUntil([this] { return m_client.AnnouncedHosts() == 0; }, 30s);
    }

    /** How the origin saw the requests of a phase, from the index'th on: "client", "own" or "direct". */
    QList<QByteArray> routes(const QByteArray& phase, qsizetype from = 0) const
    {
        QList<QByteArray> result;
        for (qsizetype i = from; i < m_origin.requests.size(); ++i) {
            const RecordingHttpServer::Request& request = m_origin.requests[i];
            if (!request.target.startsWith('/' + phase + '/')) {
                continue;
            }
            result << (request.via.contains(ClientProxyName) ? QByteArray("client")
                       : request.via.contains(OwnProxyName)  ? QByteArray("own")
                                                             : QByteArray("direct"));
        }
        return result;
    }

    /** The native host that this test's Firefox started: Firefox names the host manifest in HOME. */
    qint64 hostProcess() const
    {
        const QString manifest =
            m_home.filePath(QStringLiteral(".mozilla/native-messaging-hosts/sarvelo_vezedevu.json"));
        const QByteArray expected = QByteArray(SVO_FIREFOX_HOST) + '\0' + manifest.toUtf8() + '\0';
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().startsWith(expected)) {
                return entry.toLongLong();
            }
        }
        return 0;
    }

    /** For failures: what Firefox and the host said, and the client saw. */
    std::string diagnostics()
    {
        QByteArray text = "hosts: " + QByteArray::number(m_client.AnnouncedHosts()) + "\nrequests:";
        for (const RecordingHttpServer::Request& request : m_origin.requests) {
            text += ' ' + request.target + " (" + request.via + ')';
        }
        QByteArrayList lines;
        for (const QByteArray& line : m_firefox.Output().split('\n')) {
            if (line.contains("sarvelo") || line.contains("Sarvelo")) {
                lines << line;
            }
        }
        return (text + "\nFirefox:\n" + lines.join('\n')).toStdString();
    }

    /** Waits for a request of the phase that went the given way, after the index'th. */
    bool waitForRoute(const QByteArray& phase, const QByteArray& route, qsizetype from, std::chrono::milliseconds limit)
    {
        return WaitUntil([&] { return routes(phase, from).contains(route); }, limit);
    }

    /** The client's end, pointing Firefox at the client's proxy. */
    void setOn() { m_client.SetFfProxy(QStringLiteral("127.0.0.1"), QString::number(m_clientProxy.Port())); }

    QTemporaryDir m_home;
    QString m_config = m_home.filePath(QStringLiteral(".config"));
    QTemporaryDir m_runtime;
    EnvironmentOverride m_runtimeFolder { "XDG_RUNTIME_DIR", m_runtime.path().toUtf8() };
    RecordingHttpServer m_origin { &RecordingHttpServer::PagesInPhases };
    RecordingHttpServer m_clientProxy { ClientProxyName, m_origin };
    RecordingHttpServer m_ownProxy { OwnProxyName, m_origin };
    FirefoxAnnounceServer m_client { [] { return true; }, [] {}, ChannelFolder::Path(), {} };
    HeadlessFirefox m_firefox { m_home.path(), m_config };
};

TEST_F(FirefoxExtensionTest, FollowsTheClientWhileFirefoxRuns)
{
    setOn();
    startFirefox("a");
    // On the first start after the install Firefox may load the first page before the extension
    // runs (see background.js), so the first page is not judged here.
    ASSERT_TRUE(waitForRoute("a", "client", 0, 30s)) << routes("a").join(' ').toStdString();

    m_client.DisableFfProxy();
    qsizetype mark = m_origin.requests.size();
    ASSERT_TRUE(waitForRoute("a", "own", mark, 30s)) << routes("a", mark).join(' ').toStdString();
    RunEventsFor(300ms);
    mark = m_origin.requests.size();
    RunEventsFor(1500ms);
    EXPECT_EQ(routes("a", mark), QList<QByteArray>(routes("a", mark).size(), "own"));
    EXPECT_FALSE(routes("a", mark).isEmpty());

    setOn();
    mark = m_origin.requests.size();
    ASSERT_TRUE(waitForRoute("a", "client", mark, 30s)) << routes("a", mark).join(' ').toStdString();

    // The client's proxy goes away without a word: Firefox does not stay pointed at it.
    const quint16 clientProxyPort = m_clientProxy.Port();
    m_clientProxy.Close();
    mark = m_origin.requests.size();
    ASSERT_TRUE(waitForRoute("a", "own", mark, 30s)) << routes("a", mark).join(' ').toStdString();
    ASSERT_TRUE(m_clientProxy.Listen(clientProxyPort));
    mark = m_origin.requests.size();
    ASSERT_TRUE(waitForRoute("a", "client", mark, 30s)) << routes("a", mark).join(' ').toStdString();

    // The host dies: the extension starts a new one, which announces itself and gets the state again.
    const qint64 host = hostProcess();
    ASSERT_GT(host, 0);
    ASSERT_EQ(::kill(pid_t(host), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const qint64 now = hostProcess();
            return now != 0 && now != host && m_client.AnnouncedHosts() == 1;
        },
        30s))
        << diagnostics();
    RunEventsFor(500ms);
    mark = m_origin.requests.size();
    ASSERT_TRUE(waitForRoute("a", "client", mark, 30s)) << diagnostics();
    EXPECT_FALSE(routes("a").contains("direct"));
}

TEST_F(FirefoxExtensionTest, AFirefoxStartedWhileConnectedSendsItsFirstPageThroughTheProxy)
{
    // The start after the install, which registers the extension with Firefox.
    startFirefox("install");
    ASSERT_TRUE(WaitUntil([&] { return m_client.AnnouncedHosts() == 1; }, 30s)) << "the host announced itself";
    ASSERT_TRUE(WaitUntil([&] { return FirefoxFirstStart::ListenerRecorded(profile()); }, 30s));
    stopFirefox();

    setOn();
    startFirefox("connected");
    ASSERT_TRUE(WaitUntil([&] { return routes("connected").size() >= 3; }, 30s)) << diagnostics();
    EXPECT_EQ(routes("connected").first(3), QList<QByteArray>(3, "client")) << diagnostics();
    stopFirefox();

    // Ended by a signal (which Firefox takes as a kill) and started again a moment later, again and again.
    for (int start = 1; start <= 20; ++start) {
        const QByteArray phase = "again" + QByteArray::number(start);
        RunEventsFor(1s);
        startFirefox(phase);
        ASSERT_TRUE(WaitUntil([&] { return !routes(phase).isEmpty(); }, 30s)) << diagnostics();
        EXPECT_EQ(routes(phase).first(), "client") << phase.toStdString() << ": " << diagnostics();
        m_firefox.Stop();
    }

    // No client: Firefox's own settings from the first page on, without a long wait.
    m_client.StopListening();
    startFirefox("alone");
    ASSERT_TRUE(WaitUntil([&] { return routes("alone").size() >= 3; }, 30s)) << diagnostics();
    EXPECT_EQ(routes("alone").first(3), QList<QByteArray>(3, "own")) << diagnostics();
}

} // namespace
