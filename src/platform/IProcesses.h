#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QProcess;

struct ProcessInfo {
    int64_t pid;
    QString executable;
    QString workingFolder;
};

/** Who listens on a TCP port, as far as this user may see. */
struct PortHolder {
    uint32_t uid = 0;
    QString user; // empty when the user id has no name
    int64_t pid = 0; // 0 when the process is not this user's to see
    QString program; // empty when the process is not this user's to see
};

/** Operating-system processes that this program did not necessarily start. */
class IProcesses
{
public:
    virtual ~IProcesses() = default;

    /**
     * Waits without time-out until the process ends.
     * @return false when no such process could be opened (nothing was waited for)
     */
    virtual bool WaitForExit(int64_t pid) = 0;

    /**
     * The processes whose executable and working folder can be read; others (for example
     * those of other users) are left out. Paths are canonical.
     * @return nothing when the process list itself cannot be read
     */
    virtual std::optional<std::vector<ProcessInfo>> List() const = 0;

    /**
     * Asks the process to end, and forces it after about two seconds.
     * @return true when it has ended; false when there was no such process or it may not be signalled
     */
    virtual bool Terminate(int64_t pid) = 0;

    /** The processes that this one started and that have not ended; empty when it cannot be read. */
    virtual std::vector<int64_t> Children(int64_t pid) const = 0;

    /** Whether the process owns a listening TCP socket (IPv4 or IPv6) on the port. */
    virtual bool ListensOn(int64_t pid, uint16_t port) const = 0;

    /** Whoever listens on the port in this network, on any address. @return nothing when nobody does */
    virtual std::optional<PortHolder> ListenerOn(uint16_t port) const = 0;

    /**
     * Makes the not yet started child end when this process ends, even by a crash, so that no
     * helper of ours outlives us; lowPriority gives it the lowest scheduling priority.
     */
    virtual void TieToThisProcess(QProcess& process, bool lowPriority) = 0;
};
