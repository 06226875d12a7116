// The native host in this process, against a client played by the test over real sockets on
// ports of the test's own; its standard input and output are a fake.

#include "fakes/FakeStdioChannel.h"
#include "firefox-host/FirefoxHost.h"
#include "firefox-host/NativeMessageCodec.h"
#include "proxy/FirefoxChannelSecret.h"
#include "support/ByteArrayPrinter.h"
#include "support/FakeFirefoxClient.h"
#include "support/FreePort.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

QByteArray helloFrame()
{
    return NativeMessageCodec::Encode({ { QStringLiteral("hello"), 1 } });
}

const QByteArray Off = R"({"proxy":"off"})";

// How long the tests wait for what must come: far above what it takes. A short time limit for the
// tests that wait one out, and one no test waits out, so that what comes first shows it came at once.
constexpr std::chrono::milliseconds EventLimit = 20s;
constexpr std::chrono::milliseconds ShortLimit = 300ms;
constexpr std::chrono::milliseconds LongLimit = 10min;

/** A timer may fire up to 5 % early. */
constexpr qint64 atLeast(std::chrono::milliseconds limit)
{
    return limit.count() * 95 / 100;
}

QByteArray on(const char* host, int port)
{
    return QByteArray(R"({"host":")") + host + R"(","port":)" + QByteArray::number(port) + R"(,"proxy":"on"})";
}

class FirefoxHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_settings.commandPort = FreePort();
        m_settings.announcePorts = { FreePort(), FreePort() };
        // Only the test of it wants the proxy watched.
        m_settings.proxyCheckInterval = 60s;
        m_settings.listenRetry = 100ms;
    }

    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_savedConfigHome); }

    QByteArray makeSecret() { return FirefoxChannelSecret::LoadOrCreate().value_or(QByteArray()); }

    FirefoxHost& startHost()
    {
        m_host = std::make_unique<FirefoxHost>(m_stdio, m_settings);
        QObject::connect(
            m_host.get(), &FirefoxHost::Note, m_host.get(), [this](const QString& text) { m_notes << text; });
        QObject::connect(m_host.get(), &FirefoxHost::Finished, m_host.get(), [this](int code) { m_exitCode = code; });
        m_host->Start();
        return *m_host;
    }

    /** The messages the host wrote, as compact JSON. */
    QByteArrayList messages() const
    {
        NativeMessageCodec codec;
        codec.Append(m_stdio.written);
        QByteArrayList result;
        for (auto next = codec.Next(); next.status == NativeMessageCodec::Status::Message; next = codec.Next()) {
            result << QJsonDocument(next.message).toJson(QJsonDocument::Compact);
        }
        return result;
    }

    bool waitForMessages(qsizetype count, std::chrono::milliseconds limit = EventLimit)
    {
        return WaitUntil([&] { return messages().size() >= count; }, limit);
    }

    QTemporaryDir m_config;
    QByteArray m_savedConfigHome;
    FirefoxHost::Settings m_settings;
    FakeStdioChannel m_stdio;
    std::unique_ptr<FirefoxHost> m_host;
    QStringList m_notes;
    std::optional<int> m_exitCode;
};

struct CommandCase {
    const char* name;
    /** What the peer sends, made from the secret. */
    std::function<QByteArray(const QByteArray& secret, const FakeFirefoxClient&)> bytes;
    /** Nothing: no message may reach the extension. */
    QByteArray expected;
};

TEST_F(FirefoxHostTest, PassesOnlyCommandsThatComeWithTheSecret)
{
    const QByteArray secret = makeSecret();
    ASSERT_EQ(secret.size(), 64);
    startHost();
    const QByteArray otherSecret = QByteArray(64, 'a');
    const std::vector<CommandCase> cases = {
        { "on", [](auto&, auto& client) { return client.Command("127.0.0.1", 8318); }, on("127.0.0.1", 8318) },
        { "port 0 is off", [](auto&, auto& client) { return client.Command("127.0.0.1", 0); }, Off },
        { "another proxy",
          [](auto&, auto& client) { return client.Command("127.0.0.2", 3128); },
          on("127.0.0.2", 3128) },
        { "without the secret", [](auto&, auto&) { return QByteArray("SvoCommand:127.0.0.1:8318\0", 26); }, {} },
        { "with another secret", [&](auto&, auto&) { return otherSecret + "\nSvoCommand:127.0.0.1:8318" + '\0'; }, {} },
        { "the secret in capitals",
          [](const QByteArray& s, auto&) { return s.toUpper() + "\nSvoCommand:127.0.0.1:8318" + '\0'; },
          {} },
        { "the secret without its line end",
          [](const QByteArray& s, auto&) { return s + "SvoCommand:127.0.0.1:8318" + '\0'; },
          {} },
        { "the secret and a malformed command",
          [](const QByteArray& s, auto&) { return s + "\nSvoCommand:127.0.0.1:83a8" + '\0'; },
          {} },
        { "the secret and a command without its zero byte",
          [](const QByteArray& s, auto&) { return s + "\nSvoCommand:127.0.0.1:8318"; },
          {} },
        { "the secret and a command too long",
          [](const QByteArray& s, auto&) { return s + "\nSvoCommand:" + QByteArray(200, 'a') + ":8318" + '\0'; },
          {} },
    };
    FakeFirefoxClient client(secret, m_settings.commandPort);
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_stdio.written.clear();
        const std::shared_ptr<bool> ended = client.Send(c.bytes(secret, client));
        ASSERT_TRUE(WaitUntil([&] { return *ended; }, EventLimit));
        RunEventsFor(100ms);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(m_stdio.written.isEmpty()) << m_stdio.written.toStdString();
        } else {
            EXPECT_EQ(messages(), QByteArrayList { c.expected });
        }
    }
}

TEST_F(FirefoxHostTest, ClosesAPeerThatDoesNotPresentTheSecretInTime)
{
    const QByteArray secret = makeSecret();
    m_settings.commandTimeLimit = ShortLimit;
    startHost();
    FakeFirefoxClient client(secret, m_settings.commandPort);
    QElapsedTimer elapsed;
    elapsed.start();
    const std::shared_ptr<bool> ended = client.Send(secret.first(10), false);
    ASSERT_TRUE(WaitUntil([&] { return *ended; }, EventLimit));
    EXPECT_GE(elapsed.elapsed(), atLeast(ShortLimit));
    EXPECT_TRUE(m_stdio.written.isEmpty());
}

TEST_F(FirefoxHostTest, WithoutASecretFileRefusesEveryCommandAndTellsTheExtensionOff)
{
    m_settings.commandTimeLimit = LongLimit;
    startHost();
    FakeFirefoxClient client(QByteArray(64, '0'), m_settings.commandPort);
    const std::shared_ptr<bool> ended = client.Send(client.Command("127.0.0.1", 8318), false);
    ASSERT_TRUE(WaitUntil([&] { return *ended; }, EventLimit)) << "closed at once, not after the time limit";
    EXPECT_TRUE(m_stdio.written.isEmpty());

    m_stdio.Feed(helloFrame());
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages(), QByteArrayList { Off });
    EXPECT_TRUE(m_notes.join('\n').contains(FirefoxChannelSecret::Path())) << m_notes.join('\n').toStdString();
}

TEST_F(FirefoxHostTest, AnnouncesItselfAndGetsTheClientsState)
{
    const QByteArray secret = makeSecret();
    // Another program on the first port takes the announcement and says nothing sensible.
    FakeFirefoxClient stranger(QByteArray(64, 'b'), m_settings.commandPort);
    stranger.answers = false;
    ASSERT_TRUE(stranger.Listen(m_settings.announcePorts[0]));
    FakeFirefoxClient client(secret, m_settings.commandPort);
    ASSERT_TRUE(client.Listen(m_settings.announcePorts[1]));
    client.Remember("127.0.0.1", 8318);
    m_settings.announceTimeLimit = 1s;
    startHost();

    m_stdio.Feed(helloFrame());
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(client.announcements, QByteArrayList { secret + "\nSvoFFextStart" });
    EXPECT_EQ(messages(), QByteArrayList { on("127.0.0.1", 8318) });
    // The client answered: no "off" after the time limit.
    RunEventsFor(m_settings.announceTimeLimit + 300ms);
    EXPECT_EQ(messages().size(), 1);

    client.SetOff();
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(messages().last(), Off);
}

TEST_F(FirefoxHostTest, WithASilentClientTellsTheExtensionOffAfterTheTimeLimit)
{
    makeSecret();
    // Takes the announcement's connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, m_settings.announcePorts[0]));
    m_settings.announceTimeLimit = ShortLimit;
    startHost();
    QElapsedTimer elapsed;
    elapsed.start();
    m_stdio.Feed(helloFrame());
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages(), QByteArrayList { Off });
    EXPECT_GE(elapsed.elapsed(), atLeast(ShortLimit));
}

TEST_F(FirefoxHostTest, WithNoClientListeningTellsTheExtensionOffAtOnce)
{
    makeSecret();
    m_settings.announceTimeLimit = LongLimit;
    startHost();
    m_stdio.Feed(helloFrame());
    ASSERT_TRUE(waitForMessages(1)) << "at once, not after the time limit";
    EXPECT_EQ(messages(), QByteArrayList { Off });
}

TEST_F(FirefoxHostTest, ASecondHostLeavesTheFirstAloneAndTakesOverWhenItEnds)
{
    const QByteArray secret = makeSecret();
    FakeFirefoxClient client(secret, m_settings.commandPort);
    ASSERT_TRUE(client.Listen(m_settings.announcePorts[0]));
    client.Remember("127.0.0.1", 8318);
    startHost();
    m_stdio.Feed(helloFrame());
    ASSERT_TRUE(waitForMessages(1));

    FakeStdioChannel secondStdio;
    auto second = std::make_unique<FirefoxHost>(secondStdio, m_settings);
    second->Start();
    secondStdio.Feed(helloFrame());
    ASSERT_TRUE(WaitUntil([&] { return !secondStdio.written.isEmpty(); }, EventLimit));
    EXPECT_EQ(secondStdio.written, NativeMessageCodec::Encode({ { QStringLiteral("proxy"), QStringLiteral("off") } }));

    // The first still gets the commands.
    client.SetProxy("127.0.0.1", 8319);
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(messages().last(), on("127.0.0.1", 8319));

    // Its Firefox ends; the second takes the port, announces itself and gets the state.
    m_stdio.End();
    EXPECT_EQ(m_exitCode, 0);
    m_host.reset();
    ASSERT_TRUE(WaitUntil([&] { return client.announcements.size() == 2; }, EventLimit));
    ASSERT_TRUE(WaitUntil([&] { return secondStdio.written.endsWith(QByteArray(on("127.0.0.1", 8319))); }, EventLimit));
}

TEST_F(FirefoxHostTest, GivesFirefoxItsOwnSettingsBackWhileTheProxyIsGone)
{
    const QByteArray secret = makeSecret();
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
    const quint16 proxyPort = proxy.serverPort();
    m_settings.proxyCheckInterval = 200ms;
    startHost();
    FakeFirefoxClient client(secret, m_settings.commandPort);
    client.SetProxy("127.0.0.1", proxyPort);
    ASSERT_TRUE(waitForMessages(1));
    RunEventsFor(500ms);
    EXPECT_EQ(messages().size(), 1) << "the proxy is there";

    proxy.close();
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(messages().last(), Off);

    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, proxyPort));
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(messages().last(), on("127.0.0.1", proxyPort));

    // After "off" from the client nobody knocks any more.
    client.SetOff();
    ASSERT_TRUE(waitForMessages(4));
    proxy.close();
    RunEventsFor(600ms);
    EXPECT_EQ(messages().size(), 4);
}

TEST_F(FirefoxHostTest, ANoteShowsTheProxysAddressAsItCame)
{
    const QByteArray secret = makeSecret();
    const quint16 closedPort = FreePort();
    m_settings.proxyCheckInterval = 200ms;
    startHost();
    FakeFirefoxClient client(secret, m_settings.commandPort);
    // An IPv6 address with its zone: the "%2" in it is not a place for the port.
    client.SetProxy("::1%2", closedPort);
    const QString expected = QStringLiteral("the client's proxy ::1%2:%1 is gone").arg(closedPort);
    EXPECT_TRUE(WaitUntil([&] { return m_notes.join('\n').contains(expected); }, EventLimit))
        << m_notes.join('\n').toStdString();
}

TEST_F(FirefoxHostTest, EndsOnTheEndOfInputAndOnAnOversizedMessage)
{
    makeSecret();
    startHost();
    m_stdio.Feed(helloFrame().first(6));
    m_stdio.End();
    EXPECT_EQ(m_exitCode, 0);
    EXPECT_TRUE(m_notes.join('\n').contains(QStringLiteral("middle of a message")));

    m_exitCode.reset();
    FakeStdioChannel stdio;
    FirefoxHost host(stdio, m_settings);
    QObject::connect(&host, &FirefoxHost::Finished, &host, [this](int code) { m_exitCode = code; });
    host.Start();
    const quint32 tooLong = NativeMessageCodec::MaxMessageBytes + 1;
    stdio.Feed(QByteArray(reinterpret_cast<const char*>(&tooLong), 4) + helloFrame());
    EXPECT_EQ(m_exitCode, 1);
    RunEventsFor(300ms);
    EXPECT_TRUE(stdio.written.isEmpty()) << "the hello after it is not read";
}

} // namespace
