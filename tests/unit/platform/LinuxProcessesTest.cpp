/*
 * Exercises LinuxProcesses against real processes and sockets instead of mocks. The tests start
 * sleep, sh or this very binary through QProcess, wait until the child is known to run, and then
 * hand its pid to the class under test. Socket supplies loopback ports whose state the test
 * controls, and endsSoon() watches a process that is not a child of the test. Children that would
 * sleep for 30 seconds are killed and reaped within the test, so that they neither linger nor show
 * up in a later listing.
 */
#include "platform/linux/LinuxProcesses.h"

#include "support/ProcStat.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/** Whether the process ends within a generous bound; one that does not is killed, never hanging the run. */
bool endsSoon(int64_t pid)
{
    // A pidfd stays bound to this one process, so neither the wait nor the SIGKILL below can hit
    // another process that later receives the same pid.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        // ESRCH means that the process is gone already, which counts as ended; any other error
        // counts as not ended.
        return errno == ESRCH;
    }
    pollfd entry { fd, POLLIN, 0 };
    // A pidfd turns readable when its process terminates, so poll() gives 1 at that moment and 0
    // once 10000 ms have passed.
    const bool ended = poll(&entry, 1, 10000) > 0;
    if (!ended) {
        syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    }
    close(fd);
    return ended;
}

/** A TCP socket on a loopback address with a port of the kernel's choosing. */
class Socket final
{
public:
    // Binding to port 0 lets the kernel pick a free port, which port() reads back later.
    // SOCK_CLOEXEC keeps the descriptor out of the programs that the tests start, so a child never
    // owns these sockets as well.
    explicit Socket(int family)
        : m_family(family)
        , m_fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_storage address = loopback(0);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~Socket() { close(m_fd); }
    // The object owns its descriptor; a copy would close the same number a second time.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // The leading :: selects the system call, not this method. A backlog of 1 is enough for the
    // one client, whose connect() completes in the kernel without an accept().
    bool listen() { return ::listen(m_fd, 1) == 0; }
    bool connectTo(uint16_t port)
    {
        sockaddr_storage address = loopback(port);
        return connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    uint16_t port() const
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        // The socket was bound to port 0, so only the kernel knows the real number. It comes in
        // network byte order, hence ntohs() below.
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(m_family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                         : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    }

private:
    sockaddr_storage loopback(uint16_t port) const
    {
        sockaddr_storage address {};
        if (m_family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_port = htons(port);
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(port);
            v6.sin6_addr = in6addr_loopback;
        }
        return address;
    }

    const int m_family;
    const int m_fd;
};

TEST(LinuxProcessesTest, WaitsUntilTheProcessHasEnded)
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("0.3") });
    ASSERT_TRUE(sleeper.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    LinuxProcesses processes;
    EXPECT_TRUE(processes.WaitForExit(sleeper.processId()));
    // The timer starts after the child does, so part of its 300 ms may be over by then. The bound
    // of 200 ms allows for that and still catches a wait that returns at once.
    EXPECT_GE(timer.elapsed(), 200);
    sleeper.waitForFinished();
}

TEST(LinuxProcessesTest, AMissingProcessIsNotWaitedFor)
{
    LinuxProcesses processes;
    EXPECT_FALSE(processes.WaitForExit(0));
    EXPECT_FALSE(processes.WaitForExit(-5));
    EXPECT_FALSE(processes.WaitForExit(4194304 + 17)); // above the kernel's largest pid
}

TEST(LinuxProcessesTest, ListsExecutablesAndWorkingFolders)
{
    TempDir dir;
    QProcess sleeper;
    // A folder other than the test's own, so that a listing that gave the caller's folder for
    // every process would fail below.
    sleeper.setWorkingDirectory(dir.path());
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(sleeper.waitForStarted());
    const int64_t sleeperPid = sleeper.processId();

    LinuxProcesses processes;
    const auto listed = processes.List();
    ASSERT_TRUE(listed.has_value());
    auto find = [&](int64_t pid) {
        return std::find_if(listed->begin(), listed->end(), [pid](const ProcessInfo& p) { return p.pid == pid; });
    };
    const auto self = find(getpid());
    ASSERT_NE(self, listed->end());
    // Expected paths are canonical, with symbolic links resolved, so a sleep that is a link to
    // another binary is compared by its target.
    EXPECT_EQ(self->executable, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(self->workingFolder, QFileInfo(QDir::currentPath()).canonicalFilePath());
    const auto child = find(sleeperPid);
    ASSERT_NE(child, listed->end());
    EXPECT_EQ(child->executable,
              QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath());
    EXPECT_EQ(child->workingFolder, QFileInfo(dir.path()).canonicalFilePath());

    sleeper.kill();
    // Waiting also reaps the child. Until then a killed process stays a zombie that keeps its pid,
    // and the second listing could still meet it.
    ASSERT_TRUE(sleeper.waitForFinished());
    const auto after = processes.List();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(std::none_of(after->begin(), after->end(), [&](const ProcessInfo& p) { return p.pid == sleeperPid; }));
}

TEST(LinuxProcessesTest, TerminateEndsAProcessEvenIfItIgnoresTheRequest)
{
    struct Case {
        const char* name;
        const char* script;
    };
    // The script prints "ready" after setting its trap, so the first output proves that the trap
    // is in place. An ignored signal stays ignored across exec, and exec keeps the pid, so the
    // process to terminate is the sleep itself.
    const Case cases[] {
        { "ends on request", "echo ready; exec sleep 30" },
        { "ignores the request", "trap '' TERM; echo ready; exec sleep 30" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        child.start(QStringLiteral("sh"), { QStringLiteral("-c"), QString::fromLatin1(c.script) });
        ASSERT_TRUE(child.waitForReadyRead());
        LinuxProcesses processes;
        EXPECT_TRUE(processes.Terminate(child.processId()));
        // The sleep would last 30 seconds, so ending within one second can only come from
        // Terminate().
        EXPECT_TRUE(child.waitForFinished(1000));
    }
}

TEST(LinuxProcessesTest, TerminateRefusesMissingProcesses)
{
    LinuxProcesses processes;
    for (const int64_t pid : { int64_t { 0 }, int64_t { -5 }, int64_t { 4194304 + 17 } }) {
        EXPECT_FALSE(processes.Terminate(pid)) << pid;
    }
}

TEST(LinuxProcessesTest, ListensOnOnlyWhereTheProcessHasAListeningSocket)
{
    Socket v4(AF_INET);
    ASSERT_TRUE(v4.listen());
    Socket v6(AF_INET6);
    ASSERT_TRUE(v6.listen());
    Socket client(AF_INET);
    ASSERT_TRUE(client.connectTo(v4.port()));
    uint16_t closedPort = 0;
    {
        Socket closed(AF_INET);
        ASSERT_TRUE(closed.listen());
        // The number is kept while the socket closes at the end of this block, which leaves a port
        // that was listening a moment ago and is no longer.
        closedPort = closed.port();
    }
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(sleeper.waitForStarted());

    struct Case {
        const char* name;
        int64_t pid;
        uint16_t port;
        bool listens;
    };
    // The last three rows use a port without a listener or a pid that does not own it: v4's port
    // does listen, but in this process and not in the sleeper, so both pid and port have to match.
    const Case cases[] {
        { "IPv4", getpid(), v4.port(), true },
        { "IPv6", getpid(), v6.port(), true },
        { "connected, not listening", getpid(), client.port(), false },
        { "closed", getpid(), closedPort, false },
        { "another process", sleeper.processId(), v4.port(), false },
        { "no process", 0, v4.port(), false },
    };
    LinuxProcesses processes;
    for (const Case& c : cases) {
        EXPECT_EQ(processes.ListensOn(c.pid, c.port), c.listens) << c.name;
    }
    sleeper.kill();
    sleeper.waitForFinished();
}

TEST(LinuxProcessesTest, TiedChildrenMayRunAtTheLowestPriority)
{
    // Without the low priority a child inherits the nice value of its parent, which need not be 0;
    // with it the child must be at 19, the weakest on Linux.
    const int ownNice = getpriority(PRIO_PROCESS, 0);
    for (const bool lowPriority : { true, false }) {
        SCOPED_TRACE(lowPriority);
        QProcess sleeper;
        LinuxProcesses processes;
        processes.TieToThisProcess(sleeper, lowPriority);
        sleeper.start(QStringLiteral("sleep"), { QStringLiteral("30") });
        ASSERT_TRUE(sleeper.waitForStarted());
        EXPECT_EQ(NiceOf(sleeper.processId()), lowPriority ? 19 : ownNice);
        sleeper.kill();
        sleeper.waitForFinished();
    }
}

// This test runs itself once more as the crashing parent: that copy starts a tied child,
// reports its pid and kills itself without any clean-up.
TEST(LinuxProcessesTest, ATiedChildEndsWhenItsParentCrashes)
{
    const char* helperVariable = "SVO_TIED_CHILD_HELPER";
    // The variable tells the copy from the original. Without it the copy would start yet another
    // copy instead of playing the parent.
    if (qEnvironmentVariableIsSet(helperVariable)) {
        QProcess sleeper;
        LinuxProcesses processes;
        processes.TieToThisProcess(sleeper, false);
        sleeper.start(QStringLiteral("sleep"), { QStringLiteral("30") });
        if (sleeper.waitForStarted()) {
            printf("tied child %lld\n", static_cast<long long>(sleeper.processId()));
            // Output into a pipe is buffered in full and SIGKILL flushes nothing, so without this
            // the pid would be lost.
            fflush(stdout);
        }
        // SIGKILL runs no destructors, so QProcess gets no chance to kill the sleeper; only the
        // tie can end it.
        raise(SIGKILL);
    }
    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(helperVariable), QStringLiteral("1"));
    parent.setProcessEnvironment(environment);
    parent.start(QCoreApplication::applicationFilePath(),
                 { QStringLiteral("--gtest_filter=LinuxProcessesTest.ATiedChildEndsWhenItsParentCrashes") });
    ASSERT_TRUE(parent.waitForFinished(60000));
    EXPECT_EQ(parent.exitStatus(), QProcess::CrashExit);
    // The copy's output also holds GoogleTest's own lines, so the pid is searched for, not parsed
    // from the start.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("tied child (\\d+)")).match(QString::fromLocal8Bit(parent.readAll()));
    ASSERT_TRUE(match.hasMatch());
    // The sleeper was the copy's child, not this process's, so QProcess cannot wait for it here.
    EXPECT_TRUE(endsSoon(match.captured(1).toLongLong()));
}

} // namespace
