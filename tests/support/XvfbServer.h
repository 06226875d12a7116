#pragma once

#include "support/TempDir.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

/**
 * An X server of its own (Xvfb) for as long as this lives, so that a test needs no display and
 * never meets another test's. Plain POSIX: it starts before the application that connects to it.
 */
class XvfbServer final
{
public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /** @return true once the server accepts connections; else error() says why */
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            return failed(QStringLiteral("no pipe"));
        }
        const QByteArray log = m_dir.file(QStringLiteral("xvfb.log")).toLocal8Bit();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // -displayfd: the server takes the first free display itself, without the race of choosing one
        // here, and writes its number once it accepts connections. -noreset: the state of the keyboard
        // stays when the last client leaves.
        const char* arguments[] = {
            "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24", nullptr,
        };
        const int spawned =
            posix_spawnp(&m_pid, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (spawned != 0) {
            m_pid = -1;
            ::close(pipe[0]);
            return failed(QStringLiteral("Xvfb does not start (scripts/setup installs xvfb)"));
        }

        QByteArray number;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!number.endsWith('\n')) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd reading { pipe[0], POLLIN, 0 };
            if (left.count() <= 0 || ::poll(&reading, 1, static_cast<int>(left.count())) == 0) {
                break;
            }
            char buffer[16];
            const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            number.append(buffer, got);
        }
        ::close(pipe[0]);
        if (!number.endsWith('\n')) {
            return failed(QStringLiteral("Xvfb did not come up: ")
                          + QString::fromLocal8Bit(m_dir.read(QStringLiteral("xvfb.log")).right(600)));
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }

    /** The DISPLAY that names it, e.g. ":1". */
    QString display() const { return m_display; }
    QString error() const { return m_error; }

private:
    bool failed(const QString& reason)
    {
        m_error = reason;
        stop();
        return false;
    }

    void stop()
    {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        for (int waited = 0; waited < 100; ++waited) {
            if (::waitpid(m_pid, nullptr, WNOHANG) != 0) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    TempDir m_dir;
    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
};
