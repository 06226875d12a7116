/*
 * Lists, watches and ends other processes through /proc, signals and process descriptors. Waiting
 * and ending first open a descriptor, which stays bound to one process even if its id is reused,
 * and go on with the bare id only when the kernel answers ENOSYS. Port queries take two steps:
 * TcpListeners gives the listening sockets, then holdsSocket looks for them among a process's open
 * files. Nothing is kept between calls, so a result describes a moment that may have passed when
 * the caller reads it.
 */
#include "platform/linux/LinuxProcesses.h"

#include "platform/linux/TcpListeners.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds TerminateGrace { 2000 };
constexpr std::chrono::milliseconds KillGrace { 2000 };
// The highest nice value, so the smallest share of the processor; raising niceness needs no
// privilege.
constexpr int LowestPriority = 19;

// Guards the casts to pid_t and the meaning of kill: zero and negative ids address process groups,
// and 4294967297 would be cut down to process 1.
bool validPid(int64_t pid)
{
    return pid > 0 && pid <= INT32_MAX;
}

QByteArray procPath(int64_t pid, const char* entry)
{
    return "/proc/" + QByteArray::number(pid) + entry;
}

std::optional<QByteArray> readLink(const QByteArray& path)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(path.constData(), target, sizeof target);
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // counts as a failure rather than a possibly shortened path.
    if (length <= 0 || length == static_cast<ssize_t>(sizeof target)) {
        return std::nullopt;
    }
    return QByteArray(target, length);
}

/** The numeric entries of a /proc folder; nothing when it cannot be read. */
std::optional<std::vector<int64_t>> numericEntries(const QByteArray& folder)
{
    DIR* dir = opendir(folder.constData());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<int64_t> numbers;
    while (const dirent* entry = readdir(dir)) {
        bool ok = false;
        const qlonglong number = QByteArray(entry->d_name).toLongLong(&ok);
        // Names such as "self" or ".." fail the conversion. Zero is kept because descriptor 0 is a
        // valid entry of an fd folder.
        if (ok && number >= 0) {
            numbers.push_back(number);
        }
    }
    closedir(dir);
    return numbers;
}

// Returns -1 with errno set on failure, which callers read at once to tell ENOSYS from other
// errors. The caller closes the descriptor.
int openProcess(int64_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool signalProcess(int fd, int signal)
{
    // A process that has already gone cannot be signalled, but it has ended all the same.
    return syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0 || errno == ESRCH;
}

// A process descriptor becomes readable when its process ends. The deadline is fixed before the
// loop, so interrupted polls do not lengthen the wait.
bool endsWithin(int fd, std::chrono::milliseconds grace)
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    pollfd entry { fd, POLLIN, 0 };
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped because poll takes a negative timeout as waiting forever.
        const int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Without process descriptors a zombie still answers kill(pid, 0): look at its state too.
bool hasEnded(int64_t pid)
{
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        return true;
    }
    QFile stat(QString::fromLatin1(procPath(pid, "/stat")));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readLine();
    // The name in parentheses may itself hold spaces and parentheses, so the last one counts: in
    // "42 (a) b) Z 1" it is at 8, and the state is two further on, at 10.
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName >= 0 && line.mid(afterName + 2, 1) == "Z";
}

bool endsWithin(int64_t pid, std::chrono::milliseconds grace)
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!hasEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/** Whether the process has one of the sockets open. */
bool holdsSocket(int64_t pid, const std::map<QByteArray, uint32_t>& sockets)
{
    const QByteArray fdFolder = procPath(pid, "/fd/");
    // A folder that cannot be read gives no entries, so false can also mean that this user may not
    // look.
    for (const int64_t fd : numericEntries(fdFolder).value_or(std::vector<int64_t> {})) {
        const std::optional<QByteArray> target = readLink(fdFolder + QByteArray::number(fd));
        // For "socket:[12345]", 14 characters, this takes 14 - 9 = 5 characters from position 8:
        // "12345", the key in the map.
        if (target && target->startsWith("socket:[") && target->endsWith(']')
            && sockets.count(target->mid(8, target->size() - 9)) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Blocks without a time limit. False means that no wait took place: the id was out of range,
// already gone or could not be opened.
bool LinuxProcesses::WaitForExit(int64_t pid)
{
    if (!validPid(pid)) {
        return false;
    }
    const int fd = openProcess(pid);
    if (fd >= 0) {
        pollfd entry { fd, POLLIN, 0 };
        while (poll(&entry, 1, -1) < 0 && errno == EINTR) { }
        close(fd);
        return true;
    }
    if (errno != ENOSYS) {
        return false;
    }
    // Kernels before 5.3 have no process descriptors: watch the id instead.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        return false;
    }
    // EPERM also means that the process exists, only under another user.
    while (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::optional<std::vector<ProcessInfo>> LinuxProcesses::List() const
{
    const std::optional<std::vector<int64_t>> pids = numericEntries("/proc");
    if (!pids) {
        return std::nullopt;
    }
    std::vector<ProcessInfo> processes;
    for (const int64_t pid : *pids) {
        std::optional<QByteArray> executable = readLink(procPath(pid, "/exe"));
        const std::optional<QByteArray> workingFolder = readLink(procPath(pid, "/cwd"));
        // Leaves out kernel threads, processes this user may not inspect and those that ended
        // during the scan.
        if (!executable || !workingFolder) {
            continue;
        }
        // An executable replaced on disk (an update) still counts as the file it was started from.
        if (executable->endsWith(" (deleted)")) {
            executable->chop(10);
        }
        processes.push_back({ pid, QFile::decodeName(*executable), QFile::decodeName(*workingFolder) });
    }
    return processes;
}

// Asks with SIGTERM, then forces with SIGKILL, blocking for about four seconds at worst.
bool LinuxProcesses::Terminate(int64_t pid)
{
    if (!validPid(pid)) {
        return false;
    }
    const int fd = openProcess(pid);
    if (fd >= 0) {
        // Both signals go through the same descriptor, so SIGKILL cannot hit a newcomer that took
        // over the id during the grace period.
        const bool ended =
            signalProcess(fd, SIGTERM)
            && (endsWithin(fd, TerminateGrace) || (signalProcess(fd, SIGKILL) && endsWithin(fd, KillGrace)));
        close(fd);
        return ended;
    }
    if (errno != ENOSYS) {
        return false;
    }
    const auto id = static_cast<pid_t>(pid);
    if (kill(id, SIGTERM) != 0) {
        return false;
    }
    if (endsWithin(pid, TerminateGrace)) {
        return true;
    }
    // The result is not needed: the wait below finds out whether the process is gone, even if it
    // ended just before this signal.
    kill(id, SIGKILL);
    return endsWithin(pid, KillGrace);
}

std::vector<int64_t> LinuxProcesses::Children(int64_t pid) const
{
    std::vector<int64_t> children;
    if (!validPid(pid)) {
        return children;
    }
    // Each thread lists the children it started.
    const QByteArray taskFolder = procPath(pid, "/task/");
    for (const int64_t task : numericEntries(taskFolder).value_or(std::vector<int64_t> {})) {
        QFile list(QString::fromLatin1(taskFolder + QByteArray::number(task) + "/children"));
        if (!list.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "12 34 " gives 12 and 34; an empty file gives one empty item, which fails the
        // conversion.
        for (const QByteArray& child : list.readAll().simplified().split(' ')) {
            bool ok = false;
            const qlonglong number = child.toLongLong(&ok);
            if (ok && validPid(number)) {
                children.push_back(number);
            }
        }
    }
    return children;
}

bool LinuxProcesses::ListensOn(int64_t pid, uint16_t port) const
{
    if (!validPid(pid)) {
        return false;
    }
    TcpListeners::Owners listening;
    // The process's own network namespace, which need not be ours.
    TcpListeners::Add(procPath(pid, "/net/tcp"), port, listening);
    // A socket that serves both IPv4 and IPv6 is listed only in this table.
    TcpListeners::Add(procPath(pid, "/net/tcp6"), port, listening);
    if (listening.empty()) {
        return false;
    }
    // The tables cover the whole namespace, so a match there does not yet tie the socket to this
    // process.
    return holdsSocket(pid, listening);
}

std::optional<PortHolder> LinuxProcesses::ListenerOn(uint16_t port) const
{
    const TcpListeners::Owners listening = TcpListeners::OnPort(port);
    if (listening.empty()) {
        return std::nullopt;
    }
    PortHolder holder;
    // With several listening sockets, the first in key order supplies the user.
    holder.uid = listening.begin()->second;
    passwd entry {};
    passwd* found = nullptr;
    char names[4096];
    // An unknown uid also returns 0 but leaves found null, and the user name then stays unset.
    if (getpwuid_r(holder.uid, &entry, names, sizeof names, &found) == 0 && found) {
        holder.user = QString::fromLocal8Bit(found->pw_name);
    }
    // Only the processes this user may look into can be found; another user's stay unnamed.
    for (const int64_t pid : numericEntries("/proc").value_or(std::vector<int64_t> {})) {
        // Processes can share a socket after a fork; the first one found is reported.
        if (holdsSocket(pid, listening)) {
            holder.pid = pid;
            holder.program = QFile::decodeName(readLink(procPath(pid, "/exe")).value_or(QByteArray()));
            break;
        }
    }
    return holder;
}

// Takes effect only if called before the process is started.
void LinuxProcesses::TieToThisProcess(QProcess& process, bool lowPriority)
{
    // Taken before the fork, since getpid in the child would give the child's own id.
    const pid_t parent = getpid();
    // Runs in the child between fork and exec. The signal follows the forking thread, not the
    // whole process, so tied children must be started from a thread that lives as long as we do.
    process.setChildProcessModifier([parent, lowPriority] {
        // Must precede the parent check: in the reverse order, a parent dying between the two
        // would go unnoticed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127); // we died before the tie was made
        }
        if (lowPriority) {
            setpriority(PRIO_PROCESS, 0, LowestPriority);
        }
    });
}
