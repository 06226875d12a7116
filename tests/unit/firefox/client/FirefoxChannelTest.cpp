// The client's end of the Firefox channel, against hosts played by the test over real Unix
// sockets in a channel folder of the test's own.

#include "firefox/channel/ChannelFolder.h"
#include "firefox/channel/MessageFrames.h"
#include "firefox/client/FirefoxProxy.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

const QString Local = QStringLiteral("127.0.0.1");
// Commands are written here as MessageFrames::Next gives them, without the closing zero. Port 0 in
// DisableCommand is what turns the proxy off.
const QByteArray SetCommand = QByteArrayLiteral("SvoCommand:127.0.0.1:8318");
const QByteArray DisableCommand = QByteArrayLiteral("SvoCommand:127.0.0.1:0");

// How long the tests wait for what must come: far above what it takes.
constexpr std::chrono::milliseconds EventLimit = 30s;

/** Lets whatever is under way on the sockets arrive and be handled. */
void settle()
{
    // A fixed time, for moments when the test has no condition to wait for, such as the client
    // having read an acknowledgement. Where something can be observed, WaitUntil is used instead.
    RunEventsFor(150ms);
}

/** Stands for one of the extension's hosts: connects, and keeps every message the client sent. */
class FakeHost final
{
public:
    explicit FakeHost(const QString& folder)
    {
        // Connected before connectToServer, so that no early bytes are missed. One readyRead may
        // bring several messages or a part of one, hence the frames and the loop.
        QObject::connect(&m_socket, &QLocalSocket::readyRead, &m_socket, [this] {
            m_frames.Append(m_socket.readAll());
            while (std::optional<QByteArray> message = m_frames.Next()) {
                received << *message;
            }
        });
        m_socket.connectToServer(ChannelFolder::ClientSocket(folder));
    }

    bool IsConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    // Runs the event loop while it waits. Client and host live in the same thread, so a blocking
    // wait would keep the client from accepting.
    bool Connected()
    {
        return WaitUntil([this] { return IsConnected(); }, EventLimit);
    }
    // Also true for a socket that never got through, so it tells something only after Connected
    // has succeeded, as host() checks.
    bool Closed()
    {
        return WaitUntil([this] { return m_socket.state() == QLocalSocket::UnconnectedState; }, EventLimit);
    }

    // Sends the bytes as they are, without a closing zero, so that a test can play a peer that
    // breaks the rules. The flush hands them to the system now instead of at the next turn of the
    // event loop.
    void Write(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Encode gives nothing for a text that is too long or holds a zero, so such a text would not
    // be sent; those go through Write.
    void Say(QByteArrayView message) { Write(MessageFrames::Encode(message)); }
    /** Says hello and waits for the answer and the state. */
    bool Announce()
    {
        Say(MessageFrames::Hello);
        // The answer is the first message and the current command the second. The count runs from
        // the connection on, so this suits one call for each host.
        return WaitUntil([this] { return received.size() >= 2; }, EventLimit);
    }
    // Swaps the command's prefix for that of an acknowledgement and keeps the rest, so the client
    // can tell which command is meant.
    void Acknowledge(const QByteArray& command)
    {
        Say(MessageFrames::AckPrefix.toByteArray() + command.mid(MessageFrames::CommandPrefix.size()));
    }
    // The count is the total since the connection, not the number of new messages: after Announce
    // has seen two, the first change is number 3.
    bool WaitFor(qsizetype count)
    {
        return WaitUntil([&] { return received.size() >= count; }, EventLimit);
    }

    // In the order of arrival and without the closing zeros.
    QByteArrayList received;

private:
    QLocalSocket m_socket;
    MessageFrames m_frames;
};

// Holds a FirefoxProxy whose questions to the outside, whether the extension is installed and
// whether Firefox runs, are answered by plain members that a test may change at any time. The
// folder's path depends on m_runtime, and the proxy's callbacks use the other members. The order
// of the declarations matters therefore: the proxy comes last and is destroyed first.
class FirefoxChannelTest : public testing::Test
{
protected:
    void SetUp() override { makeTarget(); }

    // The limits say how long a peer may take to say hello and how long an acknowledgement may
    // take before the user is warned; short ones keep the tests quick. Building a FirefoxProxy
    // does not open the socket yet, which CheckServer or a request does, so a test can call this
    // again with other limits.
    void makeTarget(FirefoxAnnounceServer::Limits limits = { .hello = 2s, .acknowledgement = 500ms })
    {
        m_firefox = std::make_unique<FirefoxProxy>([this] { return m_installed; },
                                                   [this] { return m_firefoxRunning; },
                                                   [this](const QString& text) { m_warnings << text; },
                                                   m_folder,
                                                   limits);
    }

    std::unique_ptr<FakeHost> host()
    {
        auto made = std::make_unique<FakeHost>(m_folder);
        // An EXPECT, since ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(made->Connected());
        return made;
    }

    QTemporaryDir m_runtime;
    QString m_folder = ChannelFolder::PathIn(m_runtime.path(), {});
    bool m_installed = true;
    bool m_firefoxRunning = true;
    QStringList m_warnings;
    LogCapture m_log;
    std::unique_ptr<FirefoxProxy> m_firefox;
};

TEST_F(FirefoxChannelTest, AnAnnouncedHostIsAnsweredToldTheStateAndEveryChange)
{
    // False says that the command reached nobody. Still, the call opens the socket the hosts below
    // connect to, and the request is kept for them.
    ASSERT_TRUE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")) == false); // no host yet
    std::unique_ptr<FakeHost> first = host();
    ASSERT_TRUE(first->Announce());
    EXPECT_THAT(first->received, ElementsAre(MessageFrames::Answer.toByteArray(), SetCommand));

    // Every host keeps its connection and hears every change.
    std::unique_ptr<FakeHost> second = host();
    ASSERT_TRUE(second->Announce());
    EXPECT_TRUE(m_firefox->DisableFFProxy());
    // Three messages: the answer, the state at the announcement, and now the change.
    ASSERT_TRUE(first->WaitFor(3));
    ASSERT_TRUE(second->WaitFor(3));
    EXPECT_EQ(first->received.last(), DisableCommand);
    EXPECT_EQ(second->received.last(), DisableCommand);
    EXPECT_EQ(m_firefox->Server().AnnouncedHosts(), 2);

    QFileInfo folder(m_folder);
    // Qt writes its permission flags in hex digits, so 0x0077 covers the group's and the others'
    // bits, as 077 would in octal.
    EXPECT_EQ(folder.permissions() & 0x0077, 0) << "only the user may enter the channel's folder";
}

struct Replay {
    const char* name;
    std::vector<bool> requests; // true: set, false: disable
    QByteArray replayed;
};

class ReplayTest : public FirefoxChannelTest, public testing::WithParamInterface<Replay>
{
};

// The host arrives after all the requests and must hear just the last one: set and then disable
// gives DisableCommand, with no trace of the set before it.
TEST_P(ReplayTest, AnAnnouncementGetsTheLatestRequest)
{
    m_firefoxRunning = false; // nothing is sent, yet every request is remembered
    for (bool set : GetParam().requests) {
        EXPECT_FALSE(set ? m_firefox->SetFFProxy(Local, QStringLiteral("8318")) : m_firefox->DisableFFProxy());
    }
    // The socket is open although Firefox counts as not running; that answer holds back the
    // sending, not the listening.
    std::unique_ptr<FakeHost> late = host();
    ASSERT_TRUE(late->Announce());
    // Index 1 is the state after the answer. value() gives an empty array if it is absent, so the
    // comparison fails instead of the program.
    EXPECT_EQ(late->received.value(1), GetParam().replayed);
}

// GoogleTest takes only letters, digits and underscores in a test's name, hence the row names
// without blanks.
INSTANTIATE_TEST_SUITE_P(Requests,
                         ReplayTest,
                         testing::Values(Replay { "set", { true }, SetCommand },
                                         Replay { "disable", { false }, DisableCommand },
                                         Replay { "setThenDisable", { true, false }, DisableCommand },
                                         Replay { "disableThenSet", { false, true }, SetCommand }),
                         [](const auto& row) { return std::string(row.param.name); });

struct Stranger {
    const char* name;
    QByteArray bytes;
};

class StrangerTest : public FirefoxChannelTest, public testing::WithParamInterface<Stranger>
{
};

TEST_P(StrangerTest, IsClosedUnansweredAndHoldsUpNoHost)
{
    // The hello limit is cut to 300 ms because the peers that never finish a message have to be
    // waited out.
    makeTarget({ .hello = 300ms, .acknowledgement = 500ms });
    // Leaves a state to be told, so that a stranger who was wrongly let in would receive
    // something.
    ASSERT_TRUE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")) == false);
    // Many of them at once, before and around a real host: each connection is judged on its own.
    std::vector<std::unique_ptr<FakeHost>> strangers;
    for (int i = 0; i < 20; ++i) {
        strangers.push_back(host());
        strangers.back()->Write(GetParam().bytes);
    }
    std::unique_ptr<FakeHost> real = host();
    ASSERT_TRUE(real->Announce());
    EXPECT_EQ(real->received.value(1), SetCommand);
    for (const auto& stranger : strangers) {
        // Waiting for the close first makes the empty list below final: nothing can arrive
        // afterwards.
        ASSERT_TRUE(stranger->Closed());
        EXPECT_THAT(stranger->received, IsEmpty()) << "a stranger learns nothing";
    }
    EXPECT_TRUE(real->IsConnected());
    EXPECT_EQ(m_firefox->Server().AnnouncedHosts(), 1);
}

// The silent peer and the hello without its zero never complete a message, so the time limit is
// what closes them. The hello with a line end is complete, 13 + 2 + 1 = 16 bytes, but is not
// exactly the hello. The command has its zero too, yet comes before any hello.
INSTANTIATE_TEST_SUITE_P(Peers,
                         StrangerTest,
                         testing::Values(Stranger { "silent", {} },
                                         Stranger { "helloWithLineEnd", QByteArray("SvoFFextStart\r\n\0", 16) },
                                         Stranger { "helloWithoutZero", "SvoFFextStart" },
                                         Stranger { "commandFirst", QByteArray("SvoCommand:10.0.0.1:3128\0", 25) },
                                         Stranger { "tooLong", QByteArray(200, 'S') }),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FirefoxChannelTest, WarnsOnceWhenFirefoxRunsButNoHostAcknowledges)
{
    ASSERT_TRUE(m_firefox->CheckServer());
    std::unique_ptr<FakeHost> mute = host();
    ASSERT_TRUE(mute->Announce());
    // True although nobody acknowledges: the result tells that the command was sent, and the
    // warning follows when the acknowledgement's 500 ms are over.
    EXPECT_TRUE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    ASSERT_TRUE(WaitUntil([this] { return !m_warnings.isEmpty(); }, EventLimit));
    EXPECT_THAT(m_warnings, ElementsAre(FirefoxProxy::UnacknowledgedWarning));

    // Once, not for every command.
    EXPECT_TRUE(m_firefox->DisableFFProxy());
    // Twice the acknowledgement limit, so a second warning would have come by now.
    RunEventsFor(1s);
    EXPECT_EQ(m_warnings.size(), 1);

    // A host that acknowledges makes the next failure worth telling again.
    mute->Acknowledge(DisableCommand);
    settle();
    mute.reset();
    settle();
    // With no host left nothing can be sent, but Firefox still counts as running, so this failure
    // leads to the second warning.
    EXPECT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318"))) << "no host is left";
    ASSERT_TRUE(WaitUntil([this] { return m_warnings.size() == 2; }, EventLimit));
}

TEST_F(FirefoxChannelTest, AnAcknowledgedCommandOrAClosedFirefoxWarnsNobody)
{
    ASSERT_TRUE(m_firefox->CheckServer());
    std::unique_ptr<FakeHost> good = host();
    ASSERT_TRUE(good->Announce());
    // The state told at the announcement is acknowledged like any other command.
    good->Acknowledge(good->received.value(1));
    EXPECT_TRUE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    ASSERT_TRUE(good->WaitFor(3));
    good->Acknowledge(SetCommand);
    // The host leaves right after its acknowledgement, which must still count: otherwise the limit
    // would run out and a warning appear.
    good.reset();
    ASSERT_TRUE(WaitUntil([this] { return m_firefox->Server().AnnouncedHosts() == 0; }, EventLimit));
    // From here on the missing host has a reason, so the request fails with a line in the log and
    // without a warning.
    m_firefoxRunning = false;
    EXPECT_FALSE(m_firefox->DisableFFProxy());
    // Longer than the 500 ms limit, so that a late warning would be seen.
    RunEventsFor(1s);
    EXPECT_THAT(m_warnings, IsEmpty());
    EXPECT_THAT(m_log.lines(), Contains("Info: CFFExtCommunicationManager::SendCommandToExt() ff is not running"));
}

TEST_F(FirefoxChannelTest, WithoutTheExtensionNothingListensAndNothingIsKept)
{
    m_installed = false;
    EXPECT_FALSE(m_firefox->SetFFProxy(Local, QStringLiteral("8318")));
    // Neither the fixture's construction nor the refused request has opened the socket.
    EXPECT_FALSE(QFileInfo::exists(ChannelFolder::ClientSocket(m_folder)));
    EXPECT_THAT(m_log.lines(), Contains("Error: ProxyFF::CheckServer ff plugin is not isntalled"));

    m_installed = true;
    ASSERT_TRUE(m_firefox->CheckServer());
    std::unique_ptr<FakeHost> late = host();
    ASSERT_TRUE(late->Announce());
    // A request made without the extension is forgotten: the late host hears the disable command
    // that stands when nothing was asked for, not the set from above.
    EXPECT_EQ(late->received.value(1), DisableCommand);
}

TEST_F(FirefoxChannelTest, ASecondClientLeavesTheFirstOnesHostsAlone)
{
    ASSERT_TRUE(m_firefox->CheckServer());
    // Another client on the same folder, with its own callbacks that answer yes to both questions.
    FirefoxProxy second([] { return true; }, [] { return true; }, [](const QString&) {}, m_folder);
    // Refused while the first one listens; the announcement below shows that the first one's
    // socket was neither removed nor replaced.
    EXPECT_FALSE(second.CheckServer());
    std::unique_ptr<FakeHost> stays = host();
    ASSERT_TRUE(stays->Announce());

    // A socket left by a client that died is taken over.
    m_firefox.reset();
    // A plain file stands in for the dead client's socket. A socket can't be opened as a file, so
    // the open also needs the first client to have cleared its own away.
    QFile stale(ChannelFolder::ClientSocket(m_folder));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_TRUE(second.CheckServer());
}

TEST_F(FirefoxChannelTest, AFolderNotExactlyOursIsRefusedAndOneOfOursClosed)
{
    ASSERT_TRUE(QDir().mkpath(m_folder));
    // Mode 0705: the folder belongs to us, but others may enter. CheckServer has to tighten it to
    // 0700 rather than refuse it.
    ASSERT_TRUE(QFile::setPermissions(m_folder,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_TRUE(m_firefox->CheckServer());
    struct stat status;
    ASSERT_EQ(stat(QFile::encodeName(m_folder).constData(), &status), 0);
    // st_mode also carries the kind of file, so the mask keeps just the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A link in its place may lead anywhere: refused.
    QTemporaryDir elsewhere;
    const QString linked = ChannelFolder::PathIn(elsewhere.path() + QStringLiteral("/runtime"), {});
    // Makes the folders above the channel's folder, but not that one: the link must take its
    // place.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
    // The link leads to a folder of our own that exists, so neither its owner nor its absence can
    // be the reason for the refusal.
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked));
    FirefoxProxy throughLink([] { return true; }, [] { return true; }, [](const QString&) {}, linked);
    EXPECT_FALSE(throughLink.CheckServer());
}

TEST_F(FirefoxChannelTest, APeerOfAnotherUserIsClosedUnanswered)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a second user needs root";
    }
    const QString other = OtherUser();
    ASSERT_FALSE(other.isEmpty());
    ASSERT_TRUE(m_firefox->CheckServer());
    // Opened on purpose, so that the check of the peer itself is what keeps the other user out.
    for (const QString& path : { m_runtime.path(), m_folder }) {
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0755), 0);
    }
    // Connecting needs write permission on the socket file, and search permission on the folders
    // above it. CheckServer runs before these changes, because it would close the folder again.
    ASSERT_EQ(chmod(QFile::encodeName(ChannelFolder::ClientSocket(m_folder)).constData(), 0777), 0);
    QProcess stranger;
    // The peer sends a correct hello, so its user is all that is wrong with it. It prints what it
    // got back: an empty answer if the connection was closed or reset.
    stranger.start(QStringLiteral("setpriv"),
                   AsUser(other,
                          { QStringLiteral("/usr/bin/python3"),
                            QStringLiteral("-c"),
                            QStringLiteral("import socket,sys\n"
                                           "s=socket.socket(socket.AF_UNIX)\n"
                                           "s.connect(sys.argv[1])\n"
                                           // Closed at once, it may be closed before the send.
                                           "try:\n"
                                           "    s.sendall(b'SvoFFextStart\\0')\n"
                                           "    answer=s.recv(100)\n"
                                           "except (ConnectionResetError, BrokenPipeError):\n"
                                           "    answer=b''\n"
                                           "sys.stdout.write(repr(answer))\n"),
                            ChannelFolder::ClientSocket(m_folder) }));
    // Waits with the event loop running, because the server that has to close the peer lives in
    // this process. It also ends if the program could not start; the checks of the output and the
    // exit code catch that.
    ASSERT_TRUE(WaitUntil([&] { return stranger.state() == QProcess::NotRunning; }, EventLimit));
    EXPECT_EQ(stranger.readAllStandardOutput(), "b''") << stranger.readAllStandardError().toStdString();
    EXPECT_EQ(stranger.exitCode(), 0);
    EXPECT_EQ(m_firefox->Server().AnnouncedHosts(), 0);
    EXPECT_THAT(m_log.lines(), Contains("Warning:  CProxySettings::OnServerAccept refused a peer of another user"));
}

} // namespace
