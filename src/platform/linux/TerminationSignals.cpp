/*
 * Carries SIGINT and SIGTERM from the signal handler to the event loop. The handler writes the
 * signal's number as one byte into a socket pair; the notifier on the other end reads it and emits
 * Received. The pair is global because a handler is given no object, so one instance at a time can
 * use it.
 */
#include "platform/linux/TerminationSignals.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = { -1, -1 };

// Only async-signal-safe work here: the rest happens on the event loop.
void forward(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_pipe[0], &number, 1);
}

} // namespace

TerminationSignals::TerminationSignals()
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (read(g_pipe[1], &number, 1) == 1) {
            Q_EMIT Received(number);
        }
    });
    struct sigaction action {
    };
    // Installed last, so that a signal caught by forward finds the pair open.
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // The default actions return before the descriptors close; otherwise forward could write to a
    // closed or reused one.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    m_notifier.reset();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
