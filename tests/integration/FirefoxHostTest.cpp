// The native host in this process against the client's real end of the channel, over real Unix
// sockets in a channel folder of the test's own; its standard input and output are a fake.

#include "fakes/FakeStdioChannel.h"
#include "firefox/channel/ChannelFolder.h"
#include "firefox/channel/MessageFrames.h"
#include "firefox/client/FirefoxAnnounceServer.h"
#include "firefox/host/FirefoxHost.h"
#include "firefox/host/NativeMessageCodec.h"
#include "platform/linux/TcpListeners.h"
#include "support/ByteArrayPrinter.h"
#include "support/FreePort.h"
#include "support/OtherUser.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Some tests send only part of this frame: it is a 4-byte length followed by the JSON, so its
// first 6 bytes hold the length and two bytes of the message.
QByteArray helloFrame()
{
    return NativeMessageCodec::Encode({ { QStringLiteral("hello"), 1 } });
}

// Compared byte for byte with what messages() returns, so it has to be compact JSON without
// spaces.
const QByteArray Off = R"({"proxy":"off"})";

// How long the tests wait for what must come: far above what it takes. A short time limit for the
// tests that wait one out, and one no test waits out, so that what comes first shows it came at once.
constexpr std::chrono::milliseconds EventLimit = 20s;
constexpr std::chrono::milliseconds ShortLimit = 300ms;
constexpr std::chrono::milliseconds LongLimit = 10min;

/** A timer may fire up to 5 % early. */
constexpr qint64 atLeast(std::chrono::milliseconds limit)
{
    // For ShortLimit this is 300 * 95 / 100 = 285 ms. The multiplication comes first because 95 /
    // 100 alone would be 0 in whole numbers.
    return limit.count() * 95 / 100;
}

// The keys stand in alphabetical order because QJsonDocument writes them so; in another order the
// comparison with messages() would fail although the content is the same.
QByteArray on(const char* host, int port)
{
    return QByteArray(R"({"host":")") + host + R"(","port":)" + QByteArray::number(port) + R"(,"proxy":"on"})";
}

// Holds both ends of the channel and a listening proxy in one process. The ends make progress
// through Qt's events, so a test has to wait with WaitUntil or RunEventsFor between an action and
// its effect. A test that needs other settings changes m_settings before it makes the host.
class FirefoxHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_settings.channelFolder = m_folder;
        // The first limit is how long a connected client may take to answer the hello; the second
        // is the pause before the host looks for a client again, kept short so that one started
        // late is soon found.
        m_settings.client = { .answer = 2s, .retry = 100ms };
        // Only the test of it wants the proxy watched.
        m_settings.proxyCheckInterval = 60s;
        // Port 0 lets the system choose a free port. This process holds the listener, so
        // TcpListeners::HeldByThisUser finds it to be this user's.
        ASSERT_TRUE(m_proxy.listen(QHostAddress::LocalHost, 0));
    }

    /** The client's end, as the client makes it; Firefox counts as running. */
    FirefoxAnnounceServer& startClient()
    {
        // The new server is built before the assignment would destroy an old one, so a test that
        // restarts the client resets m_client first.
        m_client = std::make_unique<FirefoxAnnounceServer>(
            [] { return true; }, [] {}, m_folder, FirefoxAnnounceServer::Limits {});
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return a reference.
        EXPECT_TRUE(m_client->StartListening());
        return *m_client;
    }

    // Plays the extension's part too: it feeds the hello as soon as the host has started. The
    // signals are connected before Start(), so that a note or an end that comes during the start
    // is recorded as well.
    FirefoxHost& startHost()
    {
        m_host = std::make_unique<FirefoxHost>(m_stdio, m_settings, &TcpListeners::HeldByThisUser);
        QObject::connect(
            m_host.get(), &FirefoxHost::Note, m_host.get(), [this](const QString& text) { m_notes << text; });
        QObject::connect(m_host.get(), &FirefoxHost::Finished, m_host.get(), [this](int code) { m_exitCode = code; });
        m_host->Start();
        m_stdio.Feed(helloFrame());
        return *m_host;
    }

    /** The messages the host wrote, as compact JSON. */
    QByteArrayList messages() const
    {
        // Decodes everything written so far with a new codec on each call, so calling it
        // repeatedly loses nothing. The loop stops at the first result that is not a whole
        // message, which leaves out a frame still incomplete at the end.
        NativeMessageCodec codec;
        codec.Append(m_stdio.written);
        QByteArrayList result;
        for (auto next = codec.Next(); next.status == NativeMessageCodec::Status::Message; next = codec.Next()) {
            result << QJsonDocument(next.message).toJson(QJsonDocument::Compact);
        }
        return result;
    }

    // Returns true as soon as at least this many messages are there. More would pass as well, so
    // tests that allow no surplus compare the whole list afterwards.
    bool waitForMessages(qsizetype count, std::chrono::milliseconds limit = EventLimit)
    {
        return WaitUntil([&] { return messages().size() >= count; }, limit);
    }

    QString proxyPort() const { return QString::number(m_proxy.serverPort()); }

    QTemporaryDir m_runtime;
    // Built from m_runtime, which therefore has to be declared before it.
    QString m_folder = ChannelFolder::PathIn(m_runtime.path(), {});
    QTcpServer m_proxy;
    FirefoxHost::Settings m_settings;
    // Declared before m_host, which works on it, so that it is destroyed after the host.
    FakeStdioChannel m_stdio;
    std::unique_ptr<FirefoxAnnounceServer> m_client;
    std::unique_ptr<FirefoxHost> m_host;
    QStringList m_notes;
    // Empty until the host reports its end, which tells "still running" from exit code 0.
    std::optional<int> m_exitCode;
};

// The proxy is set before the host starts, so the first message is already "on", with no "off"
// before it.
TEST_F(FirefoxHostTest, AnnouncesItselfGetsTheStateAndAcknowledgesEveryCommand)
{
    FirefoxAnnounceServer& client = startClient();
    client.SetFfProxy(QStringLiteral("127.0.0.1"), proxyPort());
    startHost();
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages(), QByteArrayList { on("127.0.0.1", m_proxy.serverPort()) });
    ASSERT_TRUE(WaitUntil([&] { return client.IsAcknowledged(); }, EventLimit));

    EXPECT_TRUE(client.DisableFfProxy());
    // The acknowledgement of "on" must not count for the new command; it has to come again for
    // "off".
    EXPECT_FALSE(client.IsAcknowledged());
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(messages().last(), Off);
    ASSERT_TRUE(WaitUntil([&] { return client.IsAcknowledged(); }, EventLimit));
}

struct Target {
    // Becomes the end of the test's name, for which GoogleTest allows only letters, digits and
    // underscores.
    const char* name;
    QString host;
    // Empty: the port of a proxy of this user's.
    QString port;
};

class TargetTest : public FirefoxHostTest, public testing::WithParamInterface<Target>
{
};

// The client starts without a proxy, so the host first reports "off" and acknowledges that. Only
// then comes the target, so a missing acknowledgement at the end can only belong to the refused
// command.
TEST_P(TargetTest, OnlyTheClientsOwnProxyIsFollowed)
{
    FirefoxAnnounceServer& client = startClient();
    startHost();
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(WaitUntil([&] { return client.IsAcknowledged(); }, EventLimit));
    const QString port = GetParam().port.isEmpty() ? proxyPort() : GetParam().port;
    client.SetFfProxy(GetParam().host, port);
    // What is expected is that nothing happens, so there is no event to wait for, only a stretch
    // of time.
    RunEventsFor(300ms);
    EXPECT_EQ(messages(), QByteArrayList { Off }) << "Firefox is not pointed anywhere";
    EXPECT_FALSE(client.IsAcknowledged());
    EXPECT_TRUE(m_notes.join('\n').contains(QStringLiteral("refused the proxy %1:%2").arg(GetParam().host, port)))
        << m_notes.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Targets,
    TargetTest,
    testing::Values(
        // Never reached: refused before anything is sent anywhere.
        Target { "anotherMachine", QStringLiteral("10.1.2.3"), {} },
        Target { "aName", QStringLiteral("proxy.example"), {} },
        Target { "localhostByName", QStringLiteral("localhost"), {} },
        Target { "aPortNobodyListensOn", QStringLiteral("127.0.0.1"), QString::number(FreePort()) }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FirefoxHostTest, AProxyOfAnotherUserIsNotFollowed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a second user needs root";
    }
    const QString other = OtherUser();
    ASSERT_FALSE(other.isEmpty());
    const quint16 port = FreePort();
    QProcess listener;
    // The script prints its line after listen(), so the port is taken once the line arrives, and
    // it holds the port until its input is closed.
    listener.start(QStringLiteral("setpriv"),
                   AsUser(other,
                          { QStringLiteral("/usr/bin/python3"),
                            QStringLiteral("-c"),
                            QStringLiteral("import socket,sys\n"
                                           "s=socket.socket()\n"
                                           "s.bind(('127.0.0.1',int(sys.argv[1])))\n"
                                           "s.listen()\n"
                                           "print('listening',flush=True)\n"
                                           "sys.stdin.read()\n"),
                            QString::number(port) }));
    QByteArray said;
    // The output is collected across calls because it may arrive in pieces, and each read removes
    // what it returns.
    ASSERT_TRUE(WaitUntil([&] { return (said += listener.readAllStandardOutput()).contains("listening"); }, EventLimit))
        << listener.readAllStandardError().toStdString();
    FirefoxAnnounceServer& client = startClient();
    startHost();
    ASSERT_TRUE(waitForMessages(1));
    client.SetFfProxy(QStringLiteral("127.0.0.1"), QString::number(port));
    RunEventsFor(300ms);
    // Address and port are as good as those of a followed proxy; only the owner of the listener
    // differs.
    EXPECT_EQ(messages(), QByteArrayList { Off });
    // Ends the script's sys.stdin.read(), and with it the process.
    listener.closeWriteChannel();
    listener.waitForFinished();
}

TEST_F(FirefoxHostTest, WithNoClientTellsTheExtensionOffAtOnceAndFollowsOneThatComes)
{
    // 10 minutes against the 20 s that waitForMessages allows: a host that sat out the answer
    // limit before saying "off" would fail here.
    m_settings.client.answer = LongLimit;
    startHost();
    ASSERT_TRUE(waitForMessages(1)) << "at once, not after the time limit";
    EXPECT_EQ(messages(), QByteArrayList { Off });

    FirefoxAnnounceServer& client = startClient();
    client.SetFfProxy(QStringLiteral("127.0.0.1"), proxyPort());
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(messages().last(), on("127.0.0.1", m_proxy.serverPort()));

    // The client ends without a word (killed): Firefox's own settings, until it is back.
    m_client.reset();
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(messages().last(), Off);
    // The proxy is set straight after the start, so that the returning client has "on" to tell
    // when the host finds it.
    startClient().SetFfProxy(QStringLiteral("127.0.0.1"), proxyPort());
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(messages().last(), on("127.0.0.1", m_proxy.serverPort()));
}

struct FalseClient {
    const char* name;
    QByteArray answer; // what it says to the hello; nothing: it stays silent
};

class FalseClientTest : public FirefoxHostTest, public testing::WithParamInterface<FalseClient>
{
};

// Something else listens on the client's socket and, unless silent, sends a proxy command right
// behind its answer. The port is that of m_proxy, which the host would follow from a real client,
// so only the bad answer keeps it at "off".
TEST_P(FalseClientTest, IsLeftAndTheExtensionToldOff)
{
    m_settings.client.answer = ShortLimit;
    // The folder is made with mode 0700 because the host refuses a wider one; the test would then
    // pass without the impostor ever being asked.
    ASSERT_TRUE(QDir().mkpath(m_folder));
    ASSERT_TRUE(
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QLocalServer impostor;
    ASSERT_TRUE(impostor.listen(ChannelFolder::ClientSocket(m_folder)));
    QObject::connect(&impostor, &QLocalServer::newConnection, &impostor, [&] {
        QLocalSocket* peer = impostor.nextPendingConnection();
        if (!GetParam().answer.isEmpty()) {
            peer->write(GetParam().answer + "SvoCommand:127.0.0.1:" + proxyPort().toLatin1() + '\0');
        }
    });
    QElapsedTimer elapsed;
    elapsed.start();
    startHost();
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages(), QByteArrayList { Off });
    // Only silence has to be waited out: "off" may come no earlier than 285 ms after the start.
    if (GetParam().answer.isEmpty()) {
        EXPECT_GE(elapsed.elapsed(), atLeast(ShortLimit));
    }
    // Leaves room for the host's next attempts, which must neither repeat "off" nor take up the
    // command.
    RunEventsFor(300ms);
    EXPECT_EQ(messages(), QByteArrayList { Off });
}

// The length 12 is given for "SvoServerNO" with its zero, 11 + 1 bytes; without it QByteArray
// would stop before the zero.
INSTANTIATE_TEST_SUITE_P(Answers,
                         FalseClientTest,
                         testing::Values(FalseClient { "silent", {} },
                                         FalseClient { "wrongAnswer", QByteArray("SvoServerNO\0", 12) },
                                         FalseClient { "answerWithoutZero", "SvoServerOK" }),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FirefoxHostTest, AFolderOthersMayEnterIsNotTrusted)
{
    FirefoxAnnounceServer& client = startClient();
    client.SetFfProxy(QStringLiteral("127.0.0.1"), proxyPort());
    // Turns 0700 into 0707 once the client is listening in the folder. Client and proxy are real,
    // so the mode alone decides.
    QFile::setPermissions(m_folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    startHost();
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages(), QByteArrayList { Off });
    EXPECT_TRUE(m_notes.join('\n').contains(QStringLiteral("it must be 0700"))) << m_notes.join('\n').toStdString();
}

TEST_F(FirefoxHostTest, GivesFirefoxItsOwnSettingsBackWhileTheProxyIsGone)
{
    const quint16 port = m_proxy.serverPort();
    m_settings.proxyCheckInterval = 200ms;
    FirefoxAnnounceServer& client = startClient();
    client.SetFfProxy(QStringLiteral("127.0.0.1"), proxyPort());
    startHost();
    ASSERT_TRUE(waitForMessages(1));
    // Room for two checks at 200 ms; a check that finds the proxy must not send the state again.
    RunEventsFor(500ms);
    EXPECT_EQ(messages().size(), 1) << "the proxy is there";

    m_proxy.close();
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(messages().last(), Off);

    // The same port as before, since the client sends no new command: the host has to come back to
    // the proxy it was last given.
    ASSERT_TRUE(m_proxy.listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(messages().last(), on("127.0.0.1", port));

    // After "off" from the client nobody knocks any more.
    client.DisableFfProxy();
    ASSERT_TRUE(waitForMessages(4));
    m_proxy.close();
    // Three check intervals, in which a host still watching would notice the closed proxy.
    RunEventsFor(600ms);
    EXPECT_EQ(messages().size(), 4);
}

TEST_F(FirefoxHostTest, EndsOnTheEndOfInputAndOnAnOversizedMessage)
{
    // Not startHost(), which would feed the whole hello.
    m_host = std::make_unique<FirefoxHost>(m_stdio, m_settings, &TcpListeners::HeldByThisUser);
    QObject::connect(m_host.get(), &FirefoxHost::Finished, m_host.get(), [this](int code) { m_exitCode = code; });
    QObject::connect(m_host.get(), &FirefoxHost::Note, m_host.get(), [this](const QString& text) { m_notes << text; });
    m_host->Start();
    m_stdio.Feed(helloFrame().first(6));
    m_stdio.End();
    // An end of input counts as a normal end even within a message; only the note tells the
    // difference.
    EXPECT_EQ(m_exitCode, 0);
    EXPECT_TRUE(m_notes.join('\n').contains(QStringLiteral("middle of a message")));

    m_exitCode.reset();
    // A second channel, because the input of the first has ended.
    FakeStdioChannel stdio;
    FirefoxHost host(stdio, m_settings, &TcpListeners::HeldByThisUser);
    QObject::connect(&host, &FirefoxHost::Finished, &host, [this](int code) { m_exitCode = code; });
    host.Start();
    const QByteArray before = stdio.written;
    // The smallest length over the limit. It is sent in the machine's own byte order, as native
    // messaging has it, with a valid hello behind it that would bring a reply if the host read on.
    const quint32 tooLong = NativeMessageCodec::MaxMessageBytes + 1;
    stdio.Feed(QByteArray(reinterpret_cast<const char*>(&tooLong), 4) + helloFrame());
    EXPECT_EQ(m_exitCode, 1);
    RunEventsFor(300ms);
    EXPECT_EQ(stdio.written, before) << "the hello after it is not read";
}

} // namespace
