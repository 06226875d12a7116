/*
 * Drives FirefoxProxy over real loopback connections in both directions. The client listens on one
 * of five announcement ports and sends its commands to a sixth port, where FakeHost plays the
 * extension's side. An announcement is the secret line followed by the hello; the client answers
 * it, closes the connection and sends the latest requested state to the command port again. The
 * tests read what the host received and use the captured log for steps that leave no trace on the
 * wire. Waiting runs through WaitUntil and settle, so that socket events are handled meanwhile.
 */
#include "proxy/FirefoxProxy.h"

#include "proxy/FirefoxChannelSecret.h"
#include "support/EnvironmentOverride.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

const QString Local = QStringLiteral("127.0.0.1");
const QByteArray Hello = QByteArrayLiteral("SvoFFextStart");
const QByteArray Answer = QByteArrayLiteral("SvoServerOK");
const QByteArray SetCommand = QByteArrayLiteral("SvoCommand:127.0.0.1:8318");
// Port 0 is how a request to disable the proxy travels.
const QByteArray DisableCommand = QByteArrayLiteral("SvoCommand:127.0.0.1:0");
// Compared as a whole line, so the longer lines with this beginning, such as the "command ok" one,
// are not counted.
const std::string Judged = "Info: CProxySettings::OnServerReceive";

// How long the tests wait for what must come: far above what it takes.
constexpr std::chrono::milliseconds EventLimit = 30s;

/** Six ports in a row that nothing listens on now: the channel's own for one test. */
FirefoxChannelPorts freeChannelPorts()
{
    // Each probe stops listening at the end of its turn, so the ports are free again when the
    // function returns.
    const auto free = [](quint16 first) {
        for (quint16 port = first; port < first + 6; ++port) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(QHostAddress::LocalHost), port)) {
                return false;
            }
        }
        return true;
    };
    // Below the kernel's range for outgoing connections.
    quint16 first = 0;
    do {
        // bounded() leaves out its upper end: first is at most 29999, which puts the last of the
        // six ports at 30004.
        first = quint16(QRandomGenerator::global()->bounded(20000, 30000));
    } while (!free(first));
    // With first = 20000 the announcement ports are 20000 to 20004 and the command port is 20005.
    return { .firstAnnounce = first, .lastAnnounce = quint16(first + 4), .command = quint16(first + 5) };
}

/** Lets whatever is under way on loopback arrive and be handled. */
void settle()
{
    // Needed before a check that nothing came: there is no event to wait for, so a fixed time has
    // to pass.
    RunEventsFor(150ms);
}

/** Stands for the extension's host on its command port: what each connection carried, once it ended. */
class FakeHost final
{
public:
    FakeHost()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Takes all waiting connections at each signal; one left in the queue would have no
            // handlers to collect its data.
            while (QTcpSocket* connection = m_server.nextPendingConnection()) {
                // Both handlers below share this buffer, so each connection gathers its own bytes
                // however they are split on the way.
                auto data = std::make_shared<QByteArray>();
                QObject::connect(connection, &QTcpSocket::readyRead, connection, [connection, data] {
                    *data += connection->readAll();
                });
                // A message is recorded only when its connection ends, so the entries stand in the
                // order of closing. The last read picks up bytes that arrived together with the
                // end.
                QObject::connect(connection, &QTcpSocket::disconnected, connection, [this, connection, data] {
                    *data += connection->readAll();
                    m_received.push_back(*data);
                    // The socket is still emitting its signal here, so it must not be deleted at
                    // once.
                    connection->deleteLater();
                });
            }
        });
    }

    bool Listen(quint16 port) { return m_server.listen(QHostAddress(QHostAddress::LocalHost), port); }
    // Ends listening only; messages already recorded stay in Received().
    void Close() { m_server.close(); }
    const std::vector<QByteArray>& Received() const { return m_received; }

private:
    QTcpServer m_server;
    std::vector<QByteArray> m_received;
};

/** What the announcement answered, once the client has closed the connection. */
QByteArray answerOf(QTcpSocket& announcer)
{
    QByteArray answer;
    // The answer is read while waiting and once more afterwards, so bytes that came with the close
    // are not missed. If the limit runs out, what has arrived so far is returned and the caller's
    // comparison decides.
    WaitUntil(
        [&] {
            answer += announcer.readAll();
            return announcer.state() == QAbstractSocket::UnconnectedState;
        },
        EventLimit);
    return answer + announcer.readAll();
}

class FirefoxChannelTest : public testing::Test
{
protected:
    // The host listens before each test begins; a test that needs it away calls Close itself.
    void SetUp() override { ASSERT_TRUE(m_host.Listen(m_ports.command)) << "port " << m_ports.command << " is taken"; }

    void TearDown() override
    {
        // The client goes first, so the search for the secret also covers the lines it logs while
        // ending.
        m_firefox.reset();
        if (const std::optional<QByteArray> secret = FirefoxChannelSecret::Load()) {
            EXPECT_FALSE(m_log.text().contains(QString::fromLatin1(*secret))) << "the secret was logged";
        }
    }

    // Read from the file at each call, because the secret may not exist until the client has
    // started its server. If there is none, only the line break is left.
    static QByteArray secretLine() { return FirefoxChannelSecret::Load().value_or(QByteArray()) + '\n'; }

    /** The command as the host receives it. */
    static QByteArray wire(const QByteArray& command) { return secretLine() + command + '\0'; }

    /** Connects the way the host does: to the first announcement port from the nth that accepts. */
    std::unique_ptr<QTcpSocket> announcer(int nth = 0) const
    {
        // Starting at the nth port lets a test pass over ports that it holds itself. No connection
        // on any of them gives a null pointer, which tests use to show that nothing listens.
        for (quint16 port = m_ports.firstAnnounce + nth; port <= m_ports.lastAnnounce; ++port) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
            // This succeeds once the system has completed the connection, which can be before the
            // client's event loop has accepted it.
            if (socket->waitForConnected(1000)) {
                return socket;
            }
        }
        return nullptr;
    }

    /** The log line about the nth announcement port. */
    std::string onPort(const std::string& text, int nth) const
    {
        return text + std::to_string(m_ports.firstAnnounce + nth);
    }

    qsizetype count(const std::string& line) const
    {
        const std::vector<std::string> lines = m_log.lines();
        return std::count(lines.begin(), lines.end(), line);
    }

    /** Sends data and waits until the client has judged as many pieces more as given. */
    void sendJudged(QTcpSocket& announcer, const QByteArray& data, qsizetype pieces = 1)
    {
        // Counted before the write, so that only pieces of this call can end the wait. The
        // settling afterwards gives an unwanted answer time to arrive before the caller checks for
        // one.
        const qsizetype before = count(Judged);
        announcer.write(data);
        announcer.flush();
        ASSERT_TRUE(WaitUntil([&] { return count(Judged) >= before + pieces; }, EventLimit));
        settle();
    }

    /** A full announcement; the state it replays reaches the host. */
    void announce()
    {
        const std::unique_ptr<QTcpSocket> host = announcer();
        ASSERT_TRUE(host);
        // Taken before the write, because the replay may reach the host while answerOf is still
        // waiting.
        const size_t before = m_host.Received().size();
        host->write(secretLine() + Hello);
        EXPECT_EQ(answerOf(*host), Answer);
        EXPECT_TRUE(WaitUntil([&] { return m_host.Received().size() > before; }, EventLimit));
    }

    TempDir m_home;
    EnvironmentOverride m_configHome { "XDG_CONFIG_HOME", m_home.path().toUtf8() };
    LogCapture m_log;
    const FirefoxChannelPorts m_ports = freeChannelPorts();
    FakeHost m_host;
    // The client asks for these two flags through functions that read them at each call, so a test
    // can change them midway.
    bool m_installed = true;
    bool m_firefoxRunning = true;
    // Declared last: it is built after the ports, the environment and the log are ready, and
    // destroyed before them.
    std::unique_ptr<FirefoxProxy> m_firefox =
        std::make_unique<FirefoxProxy>([this] { return m_installed; }, [this] { return m_firefoxRunning; }, m_ports);
};

TEST_F(FirefoxChannelTest, CommandsCarryTheSecretLineTheCommandAndAZeroByte)
{
    EXPECT_TRUE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    EXPECT_TRUE(m_firefox->DisableFFProxy());

    // The host records one entry per connection, so two entries mean that each command came over a
    // connection of its own.
    ASSERT_TRUE(WaitUntil([&] { return m_host.Received().size() == 2; }, EventLimit));
    EXPECT_EQ(m_host.Received()[0], wire("SvoCommand:127.0.0.1:8318"));
    EXPECT_EQ(m_host.Received()[1], wire("SvoCommand:127.0.0.1:0"));
    // 64 hex digits and the line break.
    EXPECT_EQ(secretLine().size(), 65);
    EXPECT_THAT(
        m_log.lines(),
        ElementsAre("Info: ProxyFF::SetFFProxy host 127.0.0.1 port 8318",
                    "Info: ProxyFF::CheckServer server not listening, start it",
                    "Info:  Starting FF listening server",
                    onPort("Success:  Starting FF listening server succed on port::", 0),
                    "Info: CProxySettings::SetFfProxy() called proxy127.0.0.1 port:8318",
                    "Info: CFFExtCommunicationManager::SendCommandToExt() ff running",
                    "Info: CFFExtCommunicationManager::SendCommandToExt() sending commandSvoCommand:127.0.0.1:8318",
                    "Info: ProxyFF::DisableFFProxy",
                    "Info: CProxySettings::DisableFfProxy() called",
                    "Info: CFFExtCommunicationManager::SendCommandToExt() ff running",
                    "Info: CFFExtCommunicationManager::SendCommandToExt() sending commandSvoCommand:127.0.0.1:0"));
}

TEST_F(FirefoxChannelTest, WithFirefoxNotRunningNothingIsSentButTheStateIsKept)
{
    m_firefoxRunning = false;

    // False means that the command did not go out, not that the request was dropped: the
    // announcement below still delivers it.
    EXPECT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    settle();

    EXPECT_THAT(m_host.Received(), IsEmpty());
    EXPECT_THAT(m_log.lines(), Contains("Info: CFFExtCommunicationManager::SendCommandToExt() ff is not running"));
    announce();
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(SetCommand)));
}

TEST_F(FirefoxChannelTest, WithTheHostAwayTheCommandIsLostButTheStateIsKept)
{
    m_host.Close();

    EXPECT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));

    // Only the beginning is compared, because the error code that follows depends on the system.
    EXPECT_THAT(m_log.text().toStdString(),
                testing::HasSubstr("CFFExtCommunicationManager::SendCommandToExt() socket connect failed code: "));
    // The same port is opened again, since the replay goes to the command port that the client was
    // given.
    ASSERT_TRUE(m_host.Listen(m_ports.command));
    announce();
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(SetCommand)));
}

TEST_F(FirefoxChannelTest, WithoutTheExtensionNothingListensAndNothingIsKept)
{
    m_installed = false;

    EXPECT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));

    EXPECT_FALSE(announcer());
    EXPECT_THAT(m_log.lines(), Contains("Error: ProxyFF::CheckServer ff plugin is not isntalled"));
    // The request fails before a secret is made, so no file appears either.
    EXPECT_FALSE(FirefoxChannelSecret::Load());
    m_installed = true;
    ASSERT_TRUE(m_firefox->CheckServer());
    announce();
    // The earlier request was refused and not remembered, so the replay is the disable command,
    // the same as if nothing had been requested.
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(DisableCommand)));
}

// A row with set = false calls DisableFFProxy and leaves port unused.
struct Request {
    bool set;
    const char* port;
};

struct Replay {
    const char* name;
    std::vector<Request> requests;
    QByteArray replayed;
};

void PrintTo(const Replay& row, std::ostream* os)
{
    *os << row.name;
}

class ReplayTest : public FirefoxChannelTest, public testing::WithParamInterface<Replay>
{
};

// Firefox counts as not running here, so only the announcement can bring the state to the host.
TEST_P(ReplayTest, AnAnnouncementGetsTheLatestRequest)
{
    m_firefoxRunning = false;
    ASSERT_TRUE(m_firefox->CheckServer());
    for (const Request& request : GetParam().requests) {
        // Both kinds of request report false here, because with Firefox not running nothing is
        // sent.
        EXPECT_FALSE(request.set ? m_firefox->SetFFProxy(Local, QString::fromLatin1(request.port))
                                 : m_firefox->DisableFFProxy());
    }
    settle();
    EXPECT_THAT(m_host.Received(), IsEmpty());

    announce();

    EXPECT_THAT(m_host.Received(), ElementsAre(wire(GetParam().replayed)));
    // linesAmong keeps only these two lines. Each has to come once, with the hello accepted before
    // the refresh starts.
    EXPECT_THAT(m_log.linesAmong({ "Info: CProxySettings::OnServerReceive SvoFFextStart command ok",
                                   "Info: CProxySettings::refreshFFProxy() refreshing FF proxy" }),
                ElementsAre("Info: CProxySettings::OnServerReceive SvoFFextStart command ok",
                            "Info: CProxySettings::refreshFFProxy() refreshing FF proxy"));
}

// Only the latest state is replayed, not a queue of requests: "LatestSet" sets 8318, disables,
// then sets 9000, and the host gets the 9000 command alone. With no request at all the state
// counts as disabled.
INSTANTIATE_TEST_SUITE_P(
    Requests,
    ReplayTest,
    testing::Values(
        Replay { "NoneYet", {}, DisableCommand },
        Replay { "Set", { { true, "8318" } }, SetCommand },
        Replay { "SetThenDisable", { { true, "8318" }, { false, "" } }, DisableCommand },
        Replay { "LatestSet", { { true, "8318" }, { false, "" }, { true, "9000" } }, "SvoCommand:127.0.0.1:9000" }),
    [](const testing::TestParamInfo<Replay>& row) { return std::string(row.param.name); });

TEST_F(FirefoxChannelTest, EveryAnnouncementReplays)
{
    ASSERT_TRUE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    ASSERT_TRUE(WaitUntil([&] { return m_host.Received().size() == 1; }, EventLimit));

    announce();
    announce();

    // The first comes from SetFFProxy itself, the others from the two announcements, so a replay
    // does not use up the state.
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(SetCommand), wire(SetCommand), wire(SetCommand)));
}

// Here hello tells whether the data, sent after the secret line, must be taken as an announcement.
struct Piece {
    const char* name;
    QByteArray data;
    bool hello;
};

void PrintTo(const Piece& row, std::ostream* os)
{
    *os << row.name;
}

class HelloTest : public FirefoxChannelTest, public testing::WithParamInterface<Piece>
{
};

// A piece that is not the hello leaves the connection as it is, and is not joined to what follows.
TEST_P(HelloTest, OnlyTheExactHelloIsAnswered)
{
    // Keeps the request from being sent at once, so the single command expected at the end can
    // only come from the replay.
    m_firefoxRunning = false;
    ASSERT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    const std::unique_ptr<QTcpSocket> host = announcer();
    ASSERT_TRUE(host);

    if (GetParam().hello) {
        host->write(secretLine() + GetParam().data);
        EXPECT_EQ(answerOf(*host), Answer);
    } else {
        // The secret line and the data go out in one write, so the client has to split them at the
        // line break itself.
        sendJudged(*host, secretLine() + GetParam().data);
        EXPECT_EQ(host->state(), QAbstractSocket::ConnectedState);
        EXPECT_EQ(host->readAll(), QByteArray());
        EXPECT_THAT(m_host.Received(), IsEmpty());

        // The secret is not repeated: it admitted the connection, and the rejected piece did not
        // take that away.
        host->write(Hello);
        EXPECT_EQ(answerOf(*host), Answer);
    }
    ASSERT_TRUE(WaitUntil([&] { return m_host.Received().size() == 1; }, EventLimit));
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(SetCommand)));
}

// A zero byte ends the hello and what follows it is ignored, but a line break makes it a different
// text. The explicit length 7 is needed because a plain literal would stop at its leading zero
// byte.
INSTANTIATE_TEST_SUITE_P(Pieces,
                         HelloTest,
                         testing::Values(Piece { "Hello", Hello, true },
                                         Piece { "HelloAndZeroByte", Hello + '\0', true },
                                         Piece { "HelloZeroByteAndMore", Hello + QByteArray("\0more\r\n", 7), true },
                                         // The first 1023 bytes are one piece, the hello after them another.
                                         Piece { "HelloAfterAFullPiece", QByteArray(1023, 'x') + Hello, true },
                                         Piece { "HelloAndLineBreak", Hello + "\r\n", false },
                                         Piece { "HelloAndNewline", Hello + "\n", false },
                                         Piece { "OtherCase", "svoffextstart", false },
                                         Piece { "Shorter", "SvoFFextStar", false },
                                         Piece { "LeadingBlank", " SvoFFextStart", false },
                                         Piece { "Garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false },
                                         Piece { "ACommand", SetCommand + '\0', false }),
                         [](const testing::TestParamInfo<Piece>& row) { return std::string(row.param.name); });

TEST_F(FirefoxChannelTest, TheSecretLineAndTheHelloMayComeApart)
{
    m_firefoxRunning = false;
    ASSERT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    const std::unique_ptr<QTcpSocket> host = announcer();
    ASSERT_TRUE(host);
    const QByteArray line = secretLine();

    // The 65 bytes of the line go out as 20 and then 45, with a pause so that they arrive apart.
    // An incomplete line must be kept and completed, not judged as wrong; the hello then comes in
    // a third write.
    host->write(line.left(20));
    host->flush();
    settle();
    host->write(line.mid(20));
    host->flush();
    settle();
    EXPECT_EQ(host->state(), QAbstractSocket::ConnectedState);
    host->write(Hello);

    EXPECT_EQ(answerOf(*host), Answer);
    ASSERT_TRUE(WaitUntil([&] { return m_host.Received().size() == 1; }, EventLimit));
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(SetCommand)));
}

// The bytes come from a function because the secret is made only while the test runs, after the
// rows have been built.
struct Stranger {
    const char* name;
    QByteArray (*bytes)(const QByteArray& secret);
    std::string logged;
};

void PrintTo(const Stranger& row, std::ostream* os)
{
    *os << row.name;
}

class StrangerTest : public FirefoxChannelTest, public testing::WithParamInterface<Stranger>
{
};

// The first message is for a secret line that proved wrong, the second for one that was still
// incomplete when the client's time ran out.
const std::string WrongSecret = "Warning: CProxySettings::OnServerReceive connection without the channel secret closed";
const std::string NoSecretInTime =
    "Warning: CProxySettings::OnServerReceive no channel secret in time, connection closed";

TEST_P(StrangerTest, IsClosedUnansweredAndChangesNothing)
{
    ASSERT_TRUE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    ASSERT_TRUE(WaitUntil([&] { return m_host.Received().size() == 1; }, EventLimit));
    const std::unique_ptr<QTcpSocket> stranger = announcer();
    ASSERT_TRUE(stranger);

    stranger->write(GetParam().bytes(FirefoxChannelSecret::Load().value()));

    // The rows that run out of time are closed by the client's own limit, which has to stay below
    // EventLimit for this wait to see it.
    EXPECT_EQ(answerOf(*stranger), QByteArray());
    EXPECT_EQ(stranger->state(), QAbstractSocket::UnconnectedState);
    EXPECT_THAT(m_log.lines(), Contains(GetParam().logged));
    // Without the secret no piece gets as far as being compared with the hello.
    EXPECT_EQ(count(Judged), 0);
    settle();
    EXPECT_EQ(m_host.Received().size(), 1U);
    // A proper announcement still works afterwards and brings the old state, so the stranger
    // neither blocked the port nor changed the proxy.
    announce();
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(SetCommand), wire(SetCommand)));
}

// The first 65 bytes decide. "HelloAlone" has only 13, so it is closed when the time runs out,
// although it could never match. "SecretWithoutLineBreak" has 77 and fails at once, because its
// byte 65 is the S of the hello, as it is the carriage return in "SecretWithCrLf". The length 23
// includes the zero byte that ends a command.
INSTANTIATE_TEST_SUITE_P(
    Peers,
    StrangerTest,
    testing::Values(
        Stranger { "HelloAlone", [](const QByteArray&) { return Hello; }, NoSecretInTime },
        Stranger { "Nothing", [](const QByteArray&) { return QByteArray(); }, NoSecretInTime },
        Stranger { "WrongSecret", [](const QByteArray&) { return QByteArray(64, '0') + '\n' + Hello; }, WrongSecret },
        Stranger { "SecretWithoutLineBreak", [](const QByteArray& secret) { return secret + Hello; }, WrongSecret },
        Stranger { "SecretWithCrLf", [](const QByteArray& secret) { return secret + "\r\n" + Hello; }, WrongSecret },
        Stranger { "UpperCaseSecret",
                   [](const QByteArray& secret) { return secret.toUpper() + '\n' + Hello; },
                   WrongSecret },
        Stranger { "CommandInstead",
                   [](const QByteArray& secret) { return QByteArray("SvoCommand:127.0.0.1:0", 23) + secret + '\n'; },
                   WrongSecret }),
    [](const testing::TestParamInfo<Stranger>& row) { return std::string(row.param.name); });

TEST_F(FirefoxChannelTest, ANewAnnouncementReplacesTheOld)
{
    m_firefoxRunning = false;
    ASSERT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    const std::unique_ptr<QTcpSocket> first = announcer();
    ASSERT_TRUE(first);
    // The first connection has shown the secret, so even an admitted one must give way to a newer
    // one.
    sendJudged(*first, secretLine() + "garbage");

    const std::unique_ptr<QTcpSocket> second = announcer();
    ASSERT_TRUE(second);

    // Connecting is enough to replace the first: the second has not sent anything yet.
    EXPECT_TRUE(WaitUntil([&] { return first->state() == QAbstractSocket::UnconnectedState; }, EventLimit));
    second->write(secretLine() + Hello);
    EXPECT_EQ(answerOf(*second), Answer);
    EXPECT_EQ(first->readAll(), QByteArray());
    ASSERT_TRUE(WaitUntil([&] { return m_host.Received().size() == 1; }, EventLimit));
    settle();
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(SetCommand)));
    EXPECT_EQ(count("Info:  CProxySettings::OnServerAccept accepted"), 2);
}

TEST_F(FirefoxChannelTest, WithEveryAnnouncementPortTakenRequestsFailAndTheNextOneTriesAgain)
{
    std::vector<std::unique_ptr<QTcpServer>> taken;
    std::vector<std::string> attempts;
    for (quint16 port = m_ports.firstAnnounce; port <= m_ports.lastAnnounce; ++port) {
        taken.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(taken.back()->listen(QHostAddress(QHostAddress::LocalHost), port)) << port;
        // The size before the insertion is the index of the port, so the first line names
        // firstAnnounce + 0.
        attempts.push_back(onPort("Error:  Starting FF listening server failed on port::", int(attempts.size())));
    }
    attempts.push_back("Error: ProxyFF::CheckServer starting listening server failed");

    EXPECT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    EXPECT_FALSE(m_firefox->DisableFFProxy());

    // Each request tries all five ports anew and then logs one line of failure, which makes twelve
    // lines for the two requests.
    std::vector<std::string> twice = attempts;
    twice.insert(twice.end(), attempts.begin(), attempts.end());
    EXPECT_EQ(m_log.linesAmong(attempts), twice);
    settle();
    EXPECT_THAT(m_host.Received(), IsEmpty());

    // Frees the third announcement port only; the other four stay taken.
    taken[2].reset();
    EXPECT_TRUE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    EXPECT_THAT(m_log.lines(), Contains(onPort("Success:  Starting FF listening server succed on port::", 2)));
    ASSERT_TRUE(WaitUntil([&] { return m_host.Received().size() == 1; }, EventLimit));

    // Starts at the third port, because the test's own servers still hold the first two and would
    // accept the connection instead of the client.
    const std::unique_ptr<QTcpSocket> host = announcer(2);
    ASSERT_TRUE(host);
    host->write(secretLine() + Hello);
    EXPECT_EQ(answerOf(*host), Answer);
    ASSERT_TRUE(WaitUntil([&] { return m_host.Received().size() == 2; }, EventLimit));
    // One command comes from the request that succeeded, the other from the replay; the two failed
    // requests left nothing to send.
    EXPECT_THAT(m_host.Received(), ElementsAre(wire(SetCommand), wire(SetCommand)));
}

TEST_F(FirefoxChannelTest, ListensOnTheFirstFreePort)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress(QHostAddress::LocalHost), m_ports.firstAnnounce));

    ASSERT_TRUE(m_firefox->CheckServer());

    const std::string failed = onPort("Error:  Starting FF listening server failed on port::", 0);
    const std::string succeeded = onPort("Success:  Starting FF listening server succed on port::", 1);
    // The failure on the first port comes before the success on the second, so the ports are tried
    // in rising order.
    EXPECT_THAT(m_log.linesAmong({ failed, succeeded }), ElementsAre(failed, succeeded));
}

struct Length {
    const char* name;
    qsizetype hostLength;
    bool sent;
};

void PrintTo(const Length& row, std::ostream* os)
{
    *os << row.name;
}

class CommandLengthTest : public FirefoxChannelTest, public testing::WithParamInterface<Length>
{
};

// "SvoCommand:" + host + ":8318" and the zero byte must fit in 100 bytes.
TEST_P(CommandLengthTest, ACommandThatDoesNotFitIsRefused)
{
    const QString host(GetParam().hostLength, QLatin1Char('h'));

    EXPECT_EQ(m_firefox->SetFFProxy(host, QStringLiteral("8318")), GetParam().sent);

    // A fixed wait suits both kinds of row, as one of them has to show that nothing is sent.
    settle();
    if (GetParam().sent) {
        EXPECT_THAT(m_host.Received(), ElementsAre(wire("SvoCommand:" + host.toLatin1() + ":8318")));
        // With 83 characters the command has 11 + 83 + 5 = 99 bytes, and its zero byte makes 100;
        // the secret line adds 65.
        EXPECT_EQ(m_host.Received()[0].size(), 65 + 100);
    } else {
        EXPECT_THAT(m_host.Received(), IsEmpty());
        // With 84 characters the command itself has 100 bytes, which leaves no room for the zero
        // byte. The logged length does not count that byte.
        EXPECT_THAT(m_log.lines(),
                    Contains("Error: CFFExtCommunicationManager::SendCommandToExt() command refused, too long or with "
                             "a zero byte, length:100"));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits,
                         CommandLengthTest,
                         testing::Values(Length { "NinetyNineBytes", 83, true }, Length { "HundredBytes", 84, false }),
                         [](const testing::TestParamInfo<Length>& row) { return std::string(row.param.name); });

TEST_F(FirefoxChannelTest, StopsListeningWhenItEnds)
{
    ASSERT_TRUE(m_firefox->CheckServer());
    const std::unique_ptr<QTcpSocket> host = announcer();
    ASSERT_TRUE(host);
    // Gives the client time to accept the connection, so that its end has an open connection to
    // close.
    settle();

    m_firefox.reset();

    EXPECT_TRUE(WaitUntil([&] { return host->state() == QAbstractSocket::UnconnectedState; }, EventLimit));
    // A null pointer: none of the announcement ports accepts a connection any more.
    EXPECT_FALSE(announcer());
    EXPECT_THAT(m_log.lines(), Contains("Info:  Stoping FF listening server"));
}

} // namespace
