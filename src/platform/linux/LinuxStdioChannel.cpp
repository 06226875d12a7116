/*
 * Passes bytes between the standard streams and the program. Start sets up a notifier that calls
 * read for arriving input, which hands on each chunk until the input ends, while Write sends
 * independently of it.
 */
#include "platform/linux/LinuxStdioChannel.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int InputFd = 0;
constexpr int OutputFd = 1;
constexpr size_t ReadChunk = 64 * 1024;

} // namespace

LinuxStdioChannel::LinuxStdioChannel()
{
    // A reader that went away shows as a failed write, not as a signal that ends the program.
    std::signal(SIGPIPE, SIG_IGN);
}

LinuxStdioChannel::~LinuxStdioChannel() = default;

void LinuxStdioChannel::Start(std::function<void(const QByteArray&)> received, std::function<void()> ended)
{
    m_received = std::move(received);
    m_ended = std::move(ended);
    m_notifier = std::make_unique<QSocketNotifier>(InputFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { read(); });
}

void LinuxStdioChannel::read()
{
    QByteArray buffer(ReadChunk, Qt::Uninitialized);
    const ssize_t count = ::read(InputFd, buffer.data(), ReadChunk);
    // Nothing could be read this time; the notifier stays on for another try.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (count <= 0) {
        // An input at its end stays readable, so the notifier would fire again and again if left
        // on. Other read errors end the channel too.
        m_notifier->setEnabled(false);
        m_ended();
        return;
    }
    buffer.truncate(count);
    m_received(buffer);
}

// Loops because a pipe may take part of the bytes; after a failure some may already be out.
bool LinuxStdioChannel::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(OutputFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += count;
    }
    return true;
}
