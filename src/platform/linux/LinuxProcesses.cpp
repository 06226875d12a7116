#include "LinuxProcesses.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

bool LinuxProcesses::WaitForExit(int64_t pid)
{
    if (pid <= 0 || pid > INT32_MAX) {
        return false;
    }
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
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
    while (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}
