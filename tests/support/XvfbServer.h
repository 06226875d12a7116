#pragma once

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // A test killed for its time limit, or aborted by a sanitizer, takes its server with it.
            if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
                ::_exit(127);
            }
            const int input = ::open("/dev/null", O_RDONLY);
            const int errors = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (input < 0 || errors < 0 || ::dup2(input, 0) < 0 || ::dup2(pipe[1], 1) < 0 || ::dup2(errors, 2) < 0) {
                ::_exit(127);
            }
            // -displayfd: the server takes the first free display itself, without the race of choosing
            // one here, and writes its number once it accepts connections. -noreset: the state of the
            // keyboard stays when the last client leaves.
            ::execlp("Xvfb",
                     "Xvfb",
                     "-displayfd",
                     "1",
                     "-nolisten",
                     "tcp",
                     "-noreset",
                     "-screen",
                     "0",
                     "640x480x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        if (m_pid < 0) {
            ::close(pipe[0]);
            return failed(QStringLiteral("no process for Xvfb"));
        }

        QByteArray number;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!number.endsWith('\n')) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd reading { pipe[0], POLLIN, 0 };
            const int ready = ::poll(&reading, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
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
            return failed(QStringLiteral("Xvfb did not come up (scripts/setup installs xvfb): ")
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
        if (!WaitWithoutEvents([this] { return ::waitpid(m_pid, nullptr, WNOHANG) != 0; }, std::chrono::seconds(5))) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    TempDir m_dir;
    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
};
