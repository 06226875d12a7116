/*
 * Drives a LocalProxy with real Privoxy processes, sockets and files, and checks the configuration
 * it writes, the requests it passes on and the processes it leaves behind. A typical test makes a
 * proxy through the fixture, starts it with startAndWait, which turns the callback of Start into a
 * plain result, and sends a request with askLocalProxy. ParentProxy plays the next proxy and
 * records what reached it, while OwnPrivoxy plays a Privoxy that the LocalProxy did not start
 * itself. The test servers live on the test's own thread, so they answer only while an event loop
 * runs there. Proxies within one test mostly share one port, so an earlier one has to be gone
 * before the next can listen.
 */
#include "proxy/LocalProxy.h"

#include "app/Log.h"
#include "fakes/FakeProcesses.h"
#include "platform/linux/LinuxProcesses.h"
#include "proxy/PrivoxyCommand.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"
#include "support/ProcStat.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Debian's Privoxy, which the tests run with, keeps its page templates there.
const QByteArray ConfigHead = "confdir .\r\n"
                              "logdir .\r\n"
                              "templdir /etc/privoxy/templates\r\n"
                              "actionsfile default.action   # Main actions config\r\n"
                              "toggle  1\r\n"
                              "keep-alive-timeout 25\r\n"
                              "default-server-timeout 15\r\n"
                              "\r\n"
                              "# proxy's Ip\r\n"
                              "\r\n";
const QByteArray ConfigTail = "         forward         172.1[6-9].*.*/     .\r\n"
                              "         forward         172.2[0-9].*.*/     .\r\n"
                              "         forward         172.3[01].*.*/     .\r\n"
                              "         forward         10.*.*.*/        .\r\n"
                              "         forward         127.*.*.*/       .\r\n"
                              "         forward         192.168.*.*/       .\r\n"
                              "         forward           localhost/     .\r\n"
                              " forwarded-connect-retries  1\r\n"
                              "activity-animation   0\r\n"
                              " log-messages   0\r\n";

QByteArray expectedConfig(const QByteArray& listenLine, const QByteArray& parent)
{
    return ConfigHead + "forward\t/\t" + parent + "\r\n" + ConfigTail + listenLine;
}

/** Open to the network: no straight way to this computer's loopback, and only local users. */
QByteArray expectedOpenConfig(const QByteArray& listenLine, const QByteArray& parent)
{
    // Works on a copy, as the constant serves the other tests too. The replaced texts must match
    // ConfigTail to the last space: replace leaves the text as it is when it finds nothing, and
    // the line would then stay in the expected file. The 10, 172 and 192.168 rules remain.
    QByteArray tail = ConfigTail;
    tail.replace("         forward         127.*.*.*/       .\r\n", "");
    tail.replace("         forward           localhost/     .\r\n", "");
    return ConfigHead + "forward\t/\t" + parent + "\r\n" + tail + listenLine
           + "\r\npermit-access 127.0.0.0/8\r\npermit-access 10.0.0.0/8\r\npermit-access 172.16.0.0/12"
             "\r\npermit-access 192.168.0.0/16\r\npermit-access [::1]\r\npermit-access [fc00::]/7"
             "\r\npermit-access [fe80::]/10";
}

// The backslashes join the lines between the braces into one list of actions, and the pattern "/"
// applies that list to every address. With open set, one more action limits CONNECT to port 443;
// it has to come before the closing brace to belong to the list.
QByteArray expectedActions(const QByteArray& token, bool open = false)
{
    return "{{settings}}\r\n"
           "for-privoxy-version=3.0.11\r\n"
           "{ \\\r\n"
           "+change-x-forwarded-for{block} \\\r\n"
           "+hide-from-header{block} \\\r\n"
           "+add-header{Proxy-Authorization: Basic "
           + token + "} \\\r\n" + (open ? "+limit-connect{443} \\\r\n" : "")
           + "}\r\n"
             "/\r\n";
}

// Forward rules send local IPv4 addresses straight out; only the IPv6 loopback goes via the parent.
const QByteArray Request = "GET http://[::1]:1/x HTTP/1.1\r\n"
                           "Host: [::1]:1\r\n"
                           "X-Forwarded-For: 10.1.2.3\r\n"
                           "From: someone@example.com\r\n"
                           "Connection: close\r\n\r\n";

/** A parent proxy, or an origin, that records each request head and answers it with a fixed page. */
class ParentProxy final
{
public:
    // Listens on a port the system picks, which port() tells afterwards. The page is captured by
    // value because the handlers run long after the constructor has returned.
    explicit ParentProxy(const QByteArray& page = "parent", const QHostAddress& address = QHostAddress::LocalHost)
    {
        m_server.listen(address);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, page] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A request head may arrive in pieces, so each connection gathers its own. The
                // handler holds the shared pointer, which keeps the buffer alive as long as the
                // connection can still deliver data.
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, page] {
                    *received += socket->readAll();
                    // The blank line ends the head, and nothing after it is waited for. The method
                    // is not looked at, so a CONNECT gets the same page as a GET.
                    if (received->contains("\r\n\r\n")) {
                        requests.push_back(*received);
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(page.size())
                                      + "\r\nConnection: close\r\n\r\n" + page);
                        // Closes only after the pending bytes are written, so the answer is not
                        // cut short. The close also tells the other side that the answer is
                        // complete.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }

    uint16_t port() const { return m_server.serverPort(); }

    // Complete request heads in the order they came in; the count shows how many requests got this
    // far. It is declared before m_server so that it is destroyed after the server and the sockets
    // whose handlers append to it.
    std::vector<QByteArray> requests;

private:
    QTcpServer m_server;
};

/** Sends the request to the local proxy on port and returns its whole answer. */
/** @param from the address to ask from, one of this computer's own; the loopback address by default */
QByteArray
askLocalProxy(uint16_t port, const QByteArray& request = Request, const QHostAddress& from = QHostAddress::LocalHost)
{
    QTcpSocket client;
    QByteArray response;
    // The handlers refer to the local variables here, which works because they run while this
    // function is still inside the loop.
    QEventLoop loop;
    QObject::connect(&client, &QTcpSocket::connected, &client, [&] { client.write(request); });
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { response += client.readAll(); });
    // The end of the connection marks the end of the answer, as the length is not parsed. That is
    // why the plain requests in these tests ask for "Connection: close"; a connection left open
    // would hold the loop until the timer fires.
    QObject::connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&client, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    // Upper limit of 15 s for the whole exchange. After it, whatever has arrived is returned,
    // which is an empty answer if nothing came.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    // A connection to one of this computer's addresses comes from that address.
    client.connectToHost(from, port);
    // Runs an event loop rather than blocking on the socket, because a ParentProxy on this same
    // thread has to accept and answer while the client waits.
    loop.exec();
    return response + client.readAll();
}

// Tries the IPv4 loopback address only. A refused connection gives false at once; the 5 s count
// only when there is no reply at all.
bool somethingListensOn(uint16_t port)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    return client.waitForConnected(5000);
}

// An ended process keeps its /proc entry until its parent has collected it, so false means both
// ended and collected.
bool processExists(int64_t pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

/** A Privoxy run by the test itself, from the given folder with the given configuration. */
class OwnPrivoxy final
{
public:
    /** wrapper: bwrap, to start it as the program does in the private view */
    OwnPrivoxy(const QString& executable, const QString& folder, const QByteArray& config, const QString& wrapper = {})
    {
        QDir().mkpath(folder);
        // A name other than config.txt, so that a Privoxy run in a LocalProxy's own folder leaves
        // the file written there untouched.
        QFile file(QDir(folder).filePath(QStringLiteral("own.txt")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(config);
            file.close(); // before Privoxy reads it
        }
        // The configuration names its folders as "." and its actions file without a path, so
        // Privoxy finds them only when started from this folder.
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const PrivoxyCommand command(wrapper, executable, folder, QStringLiteral("/etc/privoxy/templates"));
        // With --no-daemon Privoxy stays in the foreground. Otherwise it would split off, and the
        // process held here would end while the real one ran on out of reach.
        m_process.start(command.Program(),
                        command.Arguments({ QStringLiteral("--no-daemon"), QStringLiteral("own.txt") }));
        m_wrapped = command.Wrapped();
    }
    // Also ends the process when a failed assertion leaves the test early, so that it does not
    // keep its port or its folder. Waiting after the kill lets Qt collect the process.
    ~OwnPrivoxy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Looks up to 250 times with a pause of up to 20 ms in between, so it gives up after about 5
    // s, or at once when the process ends. It asks for the port of this very process, so another
    // program listening there does not count.
    bool waitUntilListening(uint16_t port)
    {
        LinuxProcesses processes;
        for (int i = 0; i < 250; ++i) {
            const std::vector<int64_t> children = processes.Children(m_process.processId());
            // Under the wrapper the started process is bwrap and the listener is its child, so the
            // first child is asked about. 0 stands for no child yet and leads to another round.
            const int64_t privoxy = !m_wrapped ? m_process.processId() : children.empty() ? 0 : children.front();
            if (privoxy != 0 && processes.ListensOn(privoxy, port)) {
                return true;
            }
            // Serves as the pause between two looks and as the check for an early end.
            if (m_process.waitForFinished(20)) {
                return false;
            }
        }
        return false;
    }

    // The state is checked first because waitForFinished returns false for a process that is no
    // longer running, which would read as "has not ended".
    bool hasEnded() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(5000); }
    // Watches for 200 ms more, so that a process just about to end from a signal is not taken for
    // a running one.
    bool isRunning() { return m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(200); }

private:
    QProcess m_process;
    bool m_wrapped = false;
};

/**
 * Addresses put on the loopback interface for the life of the object; needs root, and a network
 * of the tests' own with nothing but loopback (scripts/private-network), so that no address
 * outside 127.0.0.0/8 ever goes on the machine's own interface.
 */
class LoopbackAddresses final
{
public:
    explicit LoopbackAddresses(const QStringList& addresses)
    {
        // With -o, ip prints one line for each interface. Exactly one line, and that one for lo,
        // is the sign of the tests' own network; otherwise nothing is added and complete() stays
        // false.
        QProcess links;
        links.start(QStringLiteral("ip"), { QStringLiteral("-o"), QStringLiteral("link") });
        links.waitForFinished();
        const QList<QByteArray> interfaces = links.readAllStandardOutput().trimmed().split('\n');
        if (interfaces.size() != 1 || !interfaces[0].contains(": lo:")) {
            return;
        }
        for (const QString& address : addresses) {
            // The /32 puts just this single address on the interface, not a whole range. A
            // non-zero exit code, as without root, ends the setup.
            if (QProcess::execute(QStringLiteral("ip"), { "addr", "add", address + "/32", "dev", "lo" }) != 0) {
                return;
            }
            // Noted only after it was added, so that the destructor takes away just what this
            // object put there, even when a later address failed and the constructor returned
            // early.
            m_added << address;
        }
        m_complete = true;
    }
    ~LoopbackAddresses()
    {
        for (const QString& address : m_added) {
            QProcess::execute(QStringLiteral("ip"), { "addr", "del", address + "/32", "dev", "lo" });
        }
    }
    // To be asked before relying on the addresses: the constructor reports a failure in no other
    // way, and the tests skip themselves on false.
    bool complete() const { return m_complete; }

private:
    QStringList m_added;
    bool m_complete = false;
};

// GoogleTest builds a new fixture for each test, so no test sees another's folder, port or errors.
// A proxy made in a test body is destroyed before these members, so the folder is still there
// while its Privoxy is being ended.
class LocalProxyTest : public testing::Test
{
protected:
    // A listenPort of 0 stands for the fixture's own port. No test puts a Privoxy into the
    // "program" folder named here, so these proxies run the system's one.
    std::unique_ptr<LocalProxy> makeProxy(uint16_t listenPort = 0)
    {
        return std::make_unique<LocalProxy>(
            m_processes,
            m_dir.file(QStringLiteral("program")),
            m_dir.path(),
            [this](const QString& text, const QString& caption) {
                // Caption and text are joined as "File error|Error writing ...", so that one
                // comparison covers both.
                m_fileErrors.push_back(caption + QLatin1Char('|') + text);
            },
            listenPort != 0 ? listenPort : m_port);
    }

    QByteArray listenLine() const { return "listen-address 127.0.0.1:" + QByteArray::number(m_port); }

    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller.
    QByteArray privoxyFile(const LocalProxy& proxy, const char* name) const
    {
        QFile file(QDir(proxy.PrivoxyFolder()).filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The process id from the file in the Privoxy folder, or 0 when the file is missing or holds
    // no number.
    int64_t recordedPid(const LocalProxy& proxy) const { return privoxyFile(proxy, "privoxy.pid").toLongLong(); }

    /** Starts it and waits for its answer. @return whether it listens */
    static bool startAndWait(LocalProxy& proxy,
                             const QString& host,
                             uint16_t port,
                             const QString& user,
                             const QString& password,
                             bool allInterfaces)
    {
        // Empty until the callback has come, which keeps "no answer yet" apart from the answer
        // "does not listen".
        std::optional<bool> answer;
        // When Start refuses outright, no callback is waited for. The caller gets the same false
        // as for a Privoxy that failed to listen, so tests that care about the difference look at
        // the log or the files.
        if (!proxy.Start(host, port, user, password, allInterfaces, [&](bool listening) { answer = listening; })) {
            return false;
        }
        EXPECT_FALSE(answer.has_value()) << "told from the event loop, never from within Start";
        EXPECT_TRUE(WaitUntil([&] { return answer.has_value(); }, 60s));
        // Without an answer after 60 s the expectation above has already failed, and the result
        // counts as not listening.
        return answer.value_or(false);
    }

    // Holds the Privoxy folder of the proxies from makeProxy. Several of them in one test
    // therefore share their files, which some tests use on purpose.
    TempDir m_dir;
    LinuxProcesses m_processes;
    std::vector<QString> m_fileErrors;
    // Every test's Privoxy listens on a port of its own, so that the tests run side by side.
    const uint16_t m_port = FreePort();
};

// Calls WriteConfig alone and starts no Privoxy, so the fixed default port can stand in the
// expected text without getting in the way of tests running at the same time.
TEST_F(LocalProxyTest, WritesBothFilesByteForByte)
{
    struct Case {
        const char* name;
        QString host;
        uint16_t port;
        QString user;
        QString password;
        bool allInterfaces;
        QByteArray config;
        QByteArray actions;
    };
    const Case cases[] {
        { "loopback, high port",
          "10.20.30.40",
          65535,
          "alice",
          "secret",
          false,
          expectedConfig("listen-address 127.0.0.1:8318", "10.20.30.40:65535"),
          expectedActions("YWxpY2U6c2VjcmV0") },
        { "all interfaces, low port",
          "proxy.example.com",
          80,
          "alice",
          "secret",
          true,
          expectedOpenConfig("listen-address :8318", "proxy.example.com:80"),
          expectedActions("YWxpY2U6c2VjcmV0", true) },
        { "empty password",
          "10.0.0.1",
          3128,
          "bob",
          "",
          false,
          expectedConfig("listen-address 127.0.0.1:8318", "10.0.0.1:3128"),
          expectedActions("Ym9iOg==") },
        { "IPv6 parent in brackets",
          "::1",
          3128,
          "bob",
          "",
          false,
          expectedConfig("listen-address 127.0.0.1:8318", "[::1]:3128"),
          expectedActions("Ym9iOg==") },
        { "non-ASCII credentials as UTF-8",
          "10.0.0.1",
          3128,
          QStringLiteral("jürgen"),
          QStringLiteral("pässword"),
          false,
          expectedConfig("listen-address 127.0.0.1:8318", "10.0.0.1:3128"),
          expectedActions("asO8cmdlbjpww6Rzc3dvcmQ=") },
    };
    // All cases write into the same folder, each over the files of the one before. The second
    // configuration is longer than the third, so a file that was not cut to its new length would
    // show leftover bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto proxy = makeProxy(LocalProxy::DefaultListenPort);
        proxy->WriteConfig(c.host, c.port, c.user, c.password, c.allInterfaces);
        EXPECT_EQ(privoxyFile(*proxy, "config.txt"), c.config);
        EXPECT_EQ(privoxyFile(*proxy, "default.action"), c.actions);
    }
    EXPECT_TRUE(m_fileErrors.empty());
}

// The file holds the credentials for the parent, so no other user may read it, whether it is new
// or was there before.
TEST_F(LocalProxyTest, TheActionsFileIsOnlyForItsOwner)
{
    const auto proxy = makeProxy();
    const QString actions = QDir(proxy->PrivoxyFolder()).filePath(QStringLiteral("default.action"));
    // The order matters: the first round creates the file, and the second loosens it to 0644 and
    // writes again. Setting the mode only when the file is created would pass the first round and
    // fail the second.
    for (const bool existedOpen : { false, true }) {
        SCOPED_TRACE(existedOpen);
        if (existedOpen) {
            chmod(QFile::encodeName(actions).constData(), 0644);
        }
        proxy->WriteConfig("10.0.0.1", 3128, "alice", "secret", false);
        struct stat status {
        };
        ASSERT_EQ(stat(QFile::encodeName(actions).constData(), &status), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of
        // those would fail the comparison as well.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
}

// Each file is written independently: a failure with one gives exactly one report and does not
// keep the other from being written.
TEST_F(LocalProxyTest, AFileThatCannotBeWrittenIsReportedAndTheOtherStillWritten)
{
    struct Case {
        const char* blocked;
        const char* written;
        QString message;
    };
    const Case cases[] {
        { "default.action", "config.txt", "File error|Error writing privoxy default.action file: " },
        { "config.txt", "default.action", "File error|Error writing privoxy config file: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        // A new folder for each round, as the blocking folder from the first would otherwise cause
        // a second report in the next.
        TempDir working;
        m_fileErrors.clear();
        LocalProxy proxy(
            m_processes, working.path(), working.path(), [this](const QString& text, const QString& caption) {
                m_fileErrors.push_back(caption + QLatin1Char('|') + text);
            });
        // A folder in the file's place cannot be replaced by a file, whoever runs the test.
        QDir().mkpath(QDir(proxy.PrivoxyFolder()).filePath(QString::fromLatin1(c.blocked)));
        proxy.WriteConfig("10.0.0.1", 3128, "alice", "secret", false);
        ASSERT_EQ(m_fileErrors.size(), 1u);
        EXPECT_TRUE(m_fileErrors[0].startsWith(c.message)) << m_fileErrors[0].toStdString();
        // The 1 stands for the line feed checked below. A report of just the message and that line
        // feed would have exactly this size, so a larger one must hold some further text.
        EXPECT_GT(m_fileErrors[0].size(), c.message.size() + 1); // the reason
        EXPECT_TRUE(m_fileErrors[0].endsWith(QLatin1Char('\n')));
        EXPECT_FALSE(privoxyFile(proxy, c.written).isEmpty());
    }
}

// A refusal has to come before anything is written, so neither file may exist afterwards. Accepted
// cases start a real Privoxy, but no request is sent, so the parent address is never contacted.
TEST_F(LocalProxyTest, OverLongCredentialsAreRefused)
{
    struct Case {
        const char* name;
        QString user;
        QString password;
        bool accepted;
    };
    // The limit of 255 counts user name, colon and password in UTF-8 bytes, not characters. 200 +
    // 1 + 54 makes 255 and passes, while 200 + 1 + 55 makes 256 and fails. The character 0xFC
    // takes two bytes, so 127 of them and the colon make 255, and 128 make 257.
    const Case cases[] {
        { "255 bytes", QString(200, QLatin1Char('a')), QString(54, QLatin1Char('b')), true },
        { "256 bytes", QString(200, QLatin1Char('a')), QString(55, QLatin1Char('b')), false },
        { "255 bytes of UTF-8", QString(127, QChar(0xFC)), QString(), true },
        { "257 bytes of UTF-8", QString(128, QChar(0xFC)), QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir working;
        LogCapture log;
        LocalProxy proxy(m_processes, working.path(), working.path(), {}, m_port);
        EXPECT_EQ(startAndWait(proxy, "10.0.0.1", 3128, c.user, c.password, false), c.accepted);
        EXPECT_EQ(QFileInfo::exists(QDir(proxy.PrivoxyFolder()).filePath(QStringLiteral("config.txt"))), c.accepted);
        EXPECT_EQ(QFileInfo::exists(QDir(proxy.PrivoxyFolder()).filePath(QStringLiteral("default.action"))),
                  c.accepted);
        EXPECT_EQ(log.text().contains(QStringLiteral("too long")), !c.accepted);
    }
}

// The program's own Privoxy wins only when it is there and executable; otherwise the choice falls
// back to the system's. The Privoxy folder does not depend on that choice.
TEST_F(LocalProxyTest, PrefersTheProgramsOwnPrivoxy)
{
    // Canonical paths are compared because a folder on the way may be a symbolic link. The path is
    // empty when the file does not exist, which the next check turns into a clear message.
    const QString system = QFileInfo(QStringLiteral("/usr/sbin/privoxy")).canonicalFilePath();
    ASSERT_FALSE(system.isEmpty()) << "the tests need Debian's privoxy";
    struct Case {
        const char* name;
        bool present;
        QFileDevice::Permissions permissions;
        bool portableChosen;
    };
    const Case cases[] {
        { "none", false, {}, false },
        { "executable", true, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, true },
        { "not executable", true, QFileDevice::ReadOwner | QFileDevice::WriteOwner, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program;
        const QString portable = program.file(QStringLiteral("Privoxy/svo_portable_privoxy"));
        if (c.present) {
            // Only its presence and its permissions count here; the script is never run.
            ASSERT_TRUE(program.write(QStringLiteral("Privoxy/svo_portable_privoxy"), "#!/bin/sh\n"));
            QFile::setPermissions(portable, c.permissions);
        }
        LocalProxy proxy(m_processes, program.path(), m_dir.path(), {}, m_port);
        EXPECT_EQ(QFileInfo(proxy.Executable()).canonicalFilePath(),
                  c.portableChosen ? QFileInfo(portable).canonicalFilePath() : system);
        // Only the system's Privoxy is under the system's confinement.
        EXPECT_EQ(proxy.Command().Wrapped(), !c.portableChosen);
        EXPECT_EQ(proxy.PrivoxyFolder(), QDir(m_dir.path()).filePath(QStringLiteral("Privoxy")));
    }
}

// Starts the system's Privoxy once in the private view and once directly, and reads from /proc
// what the running process sees. Both rounds use the same port, so the second can start only
// because Stop has freed it.
TEST_F(LocalProxyTest, TheSystemsPrivoxyRunsInAPrivateViewThatShowsItsFolderOnly)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("bwrap")).isEmpty())
        << "the tests need bubblewrap (scripts/setup)";
    ParentProxy parent;
    struct Case {
        const char* name;
        LocalProxy::View view;
        bool wrapped;
    };
    for (const Case& c : { Case { "private", LocalProxy::View::PrivateWhereItWorks, true },
                           Case { "direct", LocalProxy::View::Direct, false } }) {
        SCOPED_TRACE(c.name);
        LocalProxy proxy(m_processes, m_dir.file(QStringLiteral("program")), m_dir.path(), {}, m_port, c.view);
        ASSERT_TRUE(startAndWait(proxy, "127.0.0.1", parent.port(), "alice", "secret", false));
        const int64_t pid = recordedPid(proxy);
        // The links under /proc show paths without symbolic links, so the folder is resolved the
        // same way before comparing. In the view it lies below /etc/privoxy: a folder
        // /tmp/x/Privoxy would appear there as /etc/privoxy/tmp/x/Privoxy.
        const QString folder = QFileInfo(proxy.PrivoxyFolder()).canonicalFilePath();
        const QString proc = QStringLiteral("/proc/") + QString::number(pid);
        // Where the system's profile lets it read; the user's own files are out of its sight.
        EXPECT_EQ(QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget(),
                  c.wrapped ? QStringLiteral("/etc/privoxy") + folder : folder);
        // The root entry leads into the file system as the process sees it. Looking up the
        // folder's usual path below it tells whether Privoxy can reach it there.
        EXPECT_EQ(QFileInfo::exists(proc + QStringLiteral("/root") + folder), !c.wrapped);
        EXPECT_TRUE(askLocalProxy(m_port).startsWith("HTTP/1.1 200 OK"));
        EXPECT_TRUE(proxy.Stop());
        EXPECT_FALSE(processExists(pid));
        EXPECT_FALSE(somethingListensOn(m_port));
    }
}

TEST(PrivoxyCommandTest, ThePrivateViewIsUsedOnlyWhereItStartsTheProgram)
{
    EXPECT_TRUE(PrivoxyCommand::FindWrapper(QStringLiteral("/usr/sbin/privoxy")).endsWith(QStringLiteral("/bwrap")));
    // A program that fails in the view stands for a machine where bwrap cannot make one.
    LogCapture log;
    // The log capture begins after the successful call above, so the message checked next can only
    // come from this one.
    EXPECT_TRUE(PrivoxyCommand::FindWrapper(QStringLiteral("/usr/bin/false")).isEmpty());
    EXPECT_TRUE(log.text().contains(QStringLiteral("bubblewrap cannot run Privoxy here, so it starts directly")))
        << log.text().toStdString();

    // An empty wrapper means a direct start: the program is Privoxy itself and the arguments pass
    // through unchanged, with the folder not appearing among them.
    const PrivoxyCommand direct({}, QStringLiteral("/usr/sbin/privoxy"), QStringLiteral("/home/u/Privoxy"), {});
    EXPECT_EQ(direct.Program(), QStringLiteral("/usr/sbin/privoxy"));
    EXPECT_EQ(direct.Arguments({ QStringLiteral("config.txt") }), QStringList { QStringLiteral("config.txt") });
}

// Follows one request through Privoxy to the parent and checks the head that arrived: the request
// line is kept and the credentials are added, while the sender's address and the From line are
// gone.
TEST_F(LocalProxyTest, PrivoxyForwardsToTheParentWithTheCredentials)
{
    for (const bool allInterfaces : { false, true }) {
        SCOPED_TRACE(allInterfaces);
        ParentProxy parent;
        const auto proxy = makeProxy();
        ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", parent.port(), "alice", "secret", allInterfaces));
        EXPECT_TRUE(proxy->IsRunning());
        const int64_t pid = recordedPid(*proxy);
        EXPECT_TRUE(m_processes.ListensOn(pid, m_port));
        // 19 is the lowest priority Linux knows, so Privoxy gives way to other programs.
        EXPECT_EQ(NiceOf(pid), 19);

        EXPECT_TRUE(askLocalProxy(m_port).startsWith("HTTP/1.1 200 OK"));
        ASSERT_EQ(parent.requests.size(), 1u);
        const QByteArray request = parent.requests[0];
        EXPECT_TRUE(request.startsWith("GET http://[::1]:1/x HTTP/1.1\r\n")) << request.toStdString();
        EXPECT_TRUE(request.contains("\r\nProxy-Authorization: Basic YWxpY2U6c2VjcmV0\r\n")) << request.toStdString();
        // Header names may be written in either case, so the request is lowered before the search.
        // In the next check the line break ahead of "from:" ties the match to the start of a line.
        EXPECT_FALSE(request.toLower().contains("x-forwarded-for")) << request.toStdString();
        EXPECT_FALSE(request.toLower().contains("\r\nfrom:")) << request.toStdString();
    }
}

TEST_F(LocalProxyTest, ARequestItCannotServeGetsPrivoxysPageSayingWhy)
{
    // The parent's port, with nothing listening on it: as while the tunnel is down.
    const uint16_t closed = FreePort();
    const auto proxy = makeProxy();
    ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", closed, "alice", "secret", false));
    const QByteArray answer = askLocalProxy(m_port);
    // With no parent to answer, this status can only come from Privoxy itself. The title checked
    // below shows that the page was built from its template.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 503")) << answer.left(200).toStdString();
    EXPECT_FALSE(answer.contains("Could not load template")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("<title>503 - Connect failed (Privoxy@")) << answer.toStdString();
}

// Two servers with different pages tell the routes apart: "origin" answers what went straight out,
// "parent" what went through the parent proxy.
TEST_F(LocalProxyTest, OnlyLocalAndPrivateAddressesGoStraightOut)
{
    struct Case {
        const char* address;
        bool direct;
    };
    const Case cases[] {
        { "172.15.255.254", false }, { "172.16.0.1", true },       { "172.31.255.254", true },
        { "172.32.0.1", false },     { "192.167.255.254", false }, { "192.168.0.1", true },
        { "192.169.0.1", false },    { "10.1.2.3", true },         { "127.0.0.1", true },
    };
    // On this machine every one of them answers, so where a request went shows in who answered it.
    QStringList addresses;
    for (const Case& c : cases) {
        // The whole 127 range already belongs to the loopback interface and needs no adding.
        if (!QByteArray(c.address).startsWith("127.")) {
            addresses << QString::fromLatin1(c.address);
        }
    }
    const LoopbackAddresses loopback(addresses);
    if (!loopback.complete()) {
        GTEST_SKIP() << "putting addresses on the loopback interface needs root and the tests' own network";
    }
    ParentProxy origin("origin", QHostAddress::AnyIPv4);
    ParentProxy parent;
    const auto proxy = makeProxy();
    ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", parent.port(), "alice", "secret", false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QByteArray target = QByteArray(c.address) + ':' + QByteArray::number(origin.port());
        const QByteArray answer = askLocalProxy(
            m_port, "GET http://" + target + "/ HTTP/1.1\r\nHost: " + target + "\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(answer.endsWith(c.direct ? "origin" : "parent")) << answer.left(200).toStdString();
    }
}

// Checks the three limits of the open mode: who may ask, that this computer's own services are not
// reached directly, and which ports CONNECT may name. The counts of recorded requests build on
// each other, so the order of the steps matters.
TEST_F(LocalProxyTest, OpenToTheNetworkItServesOnlyLocalUsersAndOnlyWebPorts)
{
    const LoopbackAddresses loopback({ QStringLiteral("10.77.0.1"), QStringLiteral("100.64.0.7") });
    if (!loopback.complete()) {
        GTEST_SKIP() << "putting addresses on the loopback interface needs root and the tests' own network";
    }
    ParentProxy origin("origin", QHostAddress::AnyIPv4);
    ParentProxy parent;
    const auto proxy = makeProxy();
    ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", parent.port(), "alice", "secret", true));
    const QHostAddress neighbour(QStringLiteral("10.77.0.1"));
    const QHostAddress stranger(QStringLiteral("100.64.0.7"));
    const QByteArray get = "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\nConnection: close\r\n\r\n";

    EXPECT_TRUE(askLocalProxy(m_port, get, neighbour).endsWith("parent")) << "a computer of the local network";
    const QByteArray refused = askLocalProxy(m_port, get, stranger);
    EXPECT_FALSE(refused.contains("parent")) << refused.left(200).toStdString();
    EXPECT_EQ(parent.requests.size(), 1u) << "nothing of the stranger's reached the parent with the credentials";

    // The open configuration lacks the direct rule for 127 addresses, so this request takes the
    // general rule to the parent. Had it gone straight out, the origin would have answered and
    // recorded it.
    const QByteArray own = "127.0.0.1:" + QByteArray::number(origin.port());
    EXPECT_TRUE(askLocalProxy(m_port,
                              "GET http://" + own + "/ HTTP/1.1\r\nHost: " + own + "\r\nConnection: close\r\n\r\n",
                              neighbour)
                    .endsWith("parent"))
        << "this computer's own services are not reached straight";
    EXPECT_TRUE(origin.requests.empty());

    // Privoxy refuses it with an error page of its own (500: it finds no page template here).
    const QByteArray ssh =
        askLocalProxy(m_port, "CONNECT 10.77.0.1:22 HTTP/1.1\r\nHost: 10.77.0.1:22\r\n\r\n", neighbour);
    EXPECT_TRUE(ssh.startsWith("HTTP/1.1 5") || ssh.startsWith("HTTP/1.1 4")) << ssh.left(200).toStdString();
    EXPECT_EQ(parent.requests.size(), 2u) << "the parent never heard of it";
    const QByteArray web =
        askLocalProxy(m_port, "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n", neighbour);
    // Port 443 is the one that the open mode allows for CONNECT. The parent sends its page after
    // accepting, so that page at the end shows the request got through.
    EXPECT_TRUE(web.endsWith("parent")) << web.left(200).toStdString();
}

// Host, user name and password end up in line-based files, where a line break would start a new
// directive. Start has to refuse such input before it writes either file, and it must say so in
// the log without repeating control characters.
TEST_F(LocalProxyTest, OutsideTextNeverBecomesALineOfItsOwn)
{
    struct Case {
        const char* name;
        QString host;
        QString user;
        QString password;
    };
    // Written out as it stands, the first host would add a second listen line, one that opens the
    // port on all interfaces. The fourth already carries a port, which makes it neither a host
    // name nor an address.
    const Case cases[] {
        { "directive after a line feed", QStringLiteral("10.0.0.1\nlisten-address :8318"), "alice", "secret" },
        { "carriage return", QStringLiteral("10.0.0.1\r"), "alice", "secret" },
        { "cut by a NUL", QStringLiteral("10.0.0.1") + QChar(0) + QStringLiteral("evil"), "alice", "secret" },
        { "not a host", QStringLiteral("10.0.0.1:3128"), "alice", "secret" },
        { "empty host", QString(), "alice", "secret" },
        { "line feed in the user name", QStringLiteral("10.0.0.1"), QStringLiteral("alice\n}"), "secret" },
        { "escape in the password", QStringLiteral("10.0.0.1"), "alice", QStringLiteral("se\x1b[2Jcret") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, as the checks below are about files not being there.
        TempDir working;
        LogCapture log;
        LocalProxy proxy(m_processes, working.path(), working.path(), {}, m_port);
        EXPECT_FALSE(startAndWait(proxy, c.host, 3128, c.user, c.password, false));
        EXPECT_FALSE(QFileInfo::exists(QDir(proxy.PrivoxyFolder()).filePath(QStringLiteral("config.txt"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(proxy.PrivoxyFolder()).filePath(QStringLiteral("default.action"))));
        EXPECT_FALSE(proxy.IsRunning());
        EXPECT_TRUE(log.text().contains(QStringLiteral("CLocalProxy::Start"))) << log.text().toStdString();
        EXPECT_FALSE(log.text().contains(QLatin1Char('\x1b')));
    }
}

// A second Start on a running proxy changes the parent and the credentials without a new process,
// so it relies on Privoxy reading its files again by itself.
TEST_F(LocalProxyTest, StartingAgainWhileRunningRewritesTheFilesAndKeepsTheProcess)
{
    ParentProxy first;
    ParentProxy second;
    const auto proxy = makeProxy();
    ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", first.port(), "alice", "secret", false));
    const int64_t pid = recordedPid(*proxy);
    ASSERT_TRUE(askLocalProxy(m_port).startsWith("HTTP/1.1 200 OK"));

    // At once, within the same second: the running Privoxy must still notice the new files.
    ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", second.port(), "bob", "", false));
    EXPECT_EQ(privoxyFile(*proxy, "config.txt"),
              expectedConfig(listenLine(), "127.0.0.1:" + QByteArray::number(second.port())));
    // The same process id and the same port show that Privoxy was kept and not quickly replaced by
    // another.
    EXPECT_EQ(recordedPid(*proxy), pid);
    EXPECT_TRUE(m_processes.ListensOn(pid, m_port));

    EXPECT_TRUE(askLocalProxy(m_port).startsWith("HTTP/1.1 200 OK"));
    // Still one from before the change: the request after it went to the second parent, with the
    // new credentials.
    EXPECT_EQ(first.requests.size(), 1u);
    ASSERT_EQ(second.requests.size(), 1u);
    EXPECT_TRUE(second.requests[0].contains("\r\nProxy-Authorization: Basic Ym9iOg==\r\n"));
}

TEST_F(LocalProxyTest, StartingAfterPrivoxyDiedStartsANewOne)
{
    ParentProxy parent;
    const auto proxy = makeProxy();
    ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", parent.port(), "alice", "secret", false));
    const int64_t first = recordedPid(*proxy);
    // SIGKILL cannot be caught, so Privoxy gets no chance to tidy up, and the next Start has to
    // cope with whatever it left behind.
    ASSERT_EQ(kill(static_cast<pid_t>(first), SIGKILL), 0);
    ASSERT_TRUE(m_processes.WaitForExit(first));
    EXPECT_FALSE(proxy->IsRunning());

    ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", parent.port(), "alice", "secret", false));
    const int64_t second = recordedPid(*proxy);
    EXPECT_NE(second, first);
    EXPECT_TRUE(m_processes.ListensOn(second, m_port));
    EXPECT_TRUE(askLocalProxy(m_port).startsWith("HTTP/1.1 200 OK"));
    // One in all, because the first Privoxy was killed before any request was sent through it.
    EXPECT_EQ(parent.requests.size(), 1u);
}

// The other server listens from before the start until the end of the test, so Privoxy cannot
// bind. Its own error message has to reach the log, with address and port.
TEST_F(LocalProxyTest, APortTakenByAnotherProgramFailsWithPrivoxysReason)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, m_port));
    LogCapture log;
    const auto proxy = makeProxy();
    EXPECT_FALSE(startAndWait(*proxy, "127.0.0.1", 3128, "alice", "secret", false));
    EXPECT_FALSE(proxy->IsRunning());
    // Stop returns false when there is nothing running to be stopped, as after this failed start.
    EXPECT_FALSE(proxy->Stop());
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("CLocalProxy::Start privoxy did not start: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("can't bind to 127.0.0.1:%1").arg(m_port))) << text.toStdString();
}

// Holds the port with a process of a second user and expects the failure text to name the program,
// the process and that user.
TEST_F(LocalProxyTest, APortHeldByAnotherUserIsNamedInTheFailure)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "a second user needs root to be made";
    }
    const QString user = OtherUser();
    ASSERT_FALSE(user.isEmpty());
    QProcess stranger;
    // The script prints "ready" only once it listens, so the port is surely taken when the line
    // arrives. The flush is needed because Python holds back output to a pipe. The long sleep
    // keeps the port held until the test kills the process.
    stranger.start(QStringLiteral("setpriv"),
                   AsUser(user,
                          { QStringLiteral("/usr/bin/python3"),
                            QStringLiteral("-c"),
                            QStringLiteral("import socket, sys, time\n"
                                           "s = socket.socket()\n"
                                           "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
                                           "s.listen()\n"
                                           "print('ready', flush=True)\n"
                                           "time.sleep(600)\n"),
                            QString::number(m_port) }));
    // Also stops waiting when the helper has ended, so that a failed start shows its error output
    // at once and not after 30 s.
    ASSERT_TRUE(WaitUntil([&] { return stranger.canReadLine() || stranger.state() == QProcess::NotRunning; }, 30s));
    ASSERT_EQ(stranger.readLine(), "ready\n") << stranger.readAllStandardError().toStdString();
    // Read after "ready", when setpriv has already turned into Python under the same process id.
    // The link gives the real file, which can differ from /usr/bin/python3 where that is a
    // symbolic link.
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(stranger.processId())).symLinkTarget();

    const auto proxy = makeProxy();
    EXPECT_FALSE(startAndWait(*proxy, "127.0.0.1", 3128, "alice", "secret", false));
    EXPECT_EQ(proxy->Failure(),
              QStringLiteral("port %1 is held by %2 (process %3) of user %4")
                  .arg(QString::number(m_port), program, QString::number(stranger.processId()), user));
    stranger.kill();
    stranger.waitForFinished();
}

// The answer can come only through the event loop, which does not run between Start and Stop here.
// Stop must therefore both end the process and drop the pending answer.
TEST_F(LocalProxyTest, StartReturnsAtOnceAndAStopMeanwhileEndsPrivoxyWithoutAnAnswer)
{
    const auto proxy = makeProxy();
    bool told = false;
    ASSERT_TRUE(proxy->Start("127.0.0.1", 3128, "alice", "secret", false, [&](bool) { told = true; }));
    EXPECT_FALSE(proxy->IsRunning()) << "not before it listens";
    EXPECT_TRUE(proxy->Stop());
    // Its checks every 20 ms would have told by now.
    RunEventsFor(100ms);
    EXPECT_FALSE(told);
    EXPECT_FALSE(somethingListensOn(m_port));
}

// Both ways of ending must leave the same state: no process, no pid file and a free port. The
// second round needs that port again.
TEST_F(LocalProxyTest, StopAndTheDestructorEndPrivoxy)
{
    for (const bool byDestructor : { false, true }) {
        SCOPED_TRACE(byDestructor);
        auto proxy = makeProxy();
        ASSERT_TRUE(startAndWait(*proxy, "127.0.0.1", 3128, "alice", "secret", false));
        const int64_t pid = recordedPid(*proxy);
        const QString pidFile = QDir(proxy->PrivoxyFolder()).filePath(QStringLiteral("privoxy.pid"));
        if (byDestructor) {
            proxy.reset();
        } else {
            EXPECT_TRUE(proxy->Stop());
            EXPECT_FALSE(proxy->IsRunning());
            // A second Stop finds nothing left to end and says so with false.
            EXPECT_FALSE(proxy->Stop());
        }
        EXPECT_FALSE(processExists(pid));
        EXPECT_FALSE(QFileInfo::exists(pidFile));
        EXPECT_FALSE(somethingListensOn(m_port));
    }
}

// A process counts as ours only when both things fit, the Privoxy program and our folder. The
// other Privoxy runs in a different folder, and the sleeper runs in our folder but is a different
// program, so both must survive.
TEST_F(LocalProxyTest, KillProxyProcessesEndsOnlyOurOwnPrivoxies)
{
    const auto proxy = makeProxy();
    proxy->WriteConfig("127.0.0.1", 3128, "alice", "secret", false);
    const QByteArray config = privoxyFile(*proxy, "config.txt");
    OwnPrivoxy leftover(proxy->Executable(), proxy->PrivoxyFolder(), config);
    const uint16_t elsewherePort = FreePort();
    QByteArray elsewhereConfig = config;
    elsewhereConfig.replace(listenLine(), "listen-address 127.0.0.1:" + QByteArray::number(elsewherePort));
    // That folder has no default.action, and Privoxy would not start without the file it is told
    // to read, so the line is turned into a comment.
    elsewhereConfig.replace("actionsfile default.action", "#");
    TempDir elsewhere;
    OwnPrivoxy other(proxy->Executable(), elsewhere.path(), elsewhereConfig);
    QProcess sleeper;
    sleeper.setWorkingDirectory(proxy->PrivoxyFolder());
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(leftover.waitUntilListening(m_port));
    ASSERT_TRUE(other.waitUntilListening(elsewherePort));
    ASSERT_TRUE(sleeper.waitForStarted());

    // Called only after all three processes are up, since one that was still starting could escape
    // the search and make the result meaningless.
    EXPECT_TRUE(proxy->KillProxyProcesses());
    EXPECT_TRUE(leftover.hasEnded());
    EXPECT_TRUE(other.isRunning());
    EXPECT_FALSE(sleeper.waitForFinished(200));
    sleeper.kill();
    sleeper.waitForFinished();
}

// A Privoxy left over from an earlier run holds the port, once started directly and once under
// bwrap, where the process started first is the wrapper and not Privoxy itself.
TEST_F(LocalProxyTest, StartEndsALeftoverOfOursHoldingThePort)
{
    for (const bool inPrivateView : { false, true }) {
        SCOPED_TRACE(inPrivateView);
        const auto proxy = makeProxy();
        proxy->WriteConfig("127.0.0.1", 3128, "alice", "secret", false);
        OwnPrivoxy leftover(proxy->Executable(),
                            proxy->PrivoxyFolder(),
                            privoxyFile(*proxy, "config.txt"),
                            inPrivateView ? QStringLiteral("bwrap") : QString());
        ASSERT_TRUE(leftover.waitUntilListening(m_port));

        // Leftover and new Privoxy want the same port, so this can succeed only if the old one was
        // ended first.
        EXPECT_TRUE(startAndWait(*proxy, "127.0.0.1", 3128, "alice", "secret", false));
        EXPECT_TRUE(leftover.hasEnded());
    }
}

TEST_F(LocalProxyTest, AnUnreadableProcessListIsReported)
{
    FakeProcesses processes;
    // An empty optional stands for a list that could not be read, which is different from a list
    // without entries. KillProxyProcesses has to return false then and leave every process alone.
    processes.listed = std::nullopt;
    LocalProxy proxy(processes, m_dir.path(), m_dir.path(), {});
    proxy.WriteConfig("127.0.0.1", 3128, "alice", "secret", false);
    EXPECT_FALSE(proxy.KillProxyProcesses());
    EXPECT_TRUE(processes.terminated.empty());
}

} // namespace
