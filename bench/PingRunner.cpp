// Runs one ping pass of the client (PingPass on the real sockets) over the addresses of a file, one a
// line, so that a benchmark can time it against other programs on the same addresses.
//
//   svo-bench-ping-runner FILE [--tcp]
//
// Prints "servers <count> answered <count> ms <from start to report>" and exits 0 when the pass
// reported a table. --tcp measures by TCP connect, as where ICMP is not permitted: it gives the pass
// no echo, listens on a port of all addresses (accepting and closing at once) and makes that port
// every server's SSH port.
#include "latency/PingPass.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxTcpProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Listener final : public QObject, public IPingListener
{
public:
    void OnPingProgress(int, int) override { }
    void OnPingDone(std::shared_ptr<const ResponseTimes> results) override
    {
        elapsed = clock.elapsed();
        table = std::move(results);
        QCoreApplication::quit();
    }

    QElapsedTimer clock;
    qint64 elapsed = 0;
    std::shared_ptr<const ResponseTimes> table;
};

/** A port of every address that accepts connections and drops them, as long as it lives. */
class AcceptingPort final
{
public:
    AcceptingPort()
        : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 4096) != 0
            || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port = ntohs(address.sin_port);
        m_acceptor = std::thread([fd = m_fd] {
            for (;;) {
                const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    close(connection);
                } else if (errno != EINTR && errno != ECONNABORTED) {
                    return;
                }
            }
        });
    }
    ~AcceptingPort()
    {
        // Ends the accept under way.
        shutdown(m_fd, SHUT_RDWR);
        if (m_acceptor.joinable()) {
            m_acceptor.join();
        }
        close(m_fd);
    }
    AcceptingPort(const AcceptingPort&) = delete;
    AcceptingPort& operator=(const AcceptingPort&) = delete;

    uint16_t port = 0;

private:
    int m_fd;
    std::thread m_acceptor;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool tcp = arguments.contains(QStringLiteral("--tcp"));
    if (arguments.size() != (tcp ? 2 : 1) || arguments.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: svo-bench-ping-runner FILE [--tcp]\n");
        return 2;
    }
    QFile file(arguments.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.first()));
        return 2;
    }
    std::optional<AcceptingPort> accepting;
    if (tcp) {
        accepting.emplace();
        if (accepting->port == 0) {
            std::fprintf(stderr, "no port to accept on\n");
            return 1;
        }
    }
    auto targets = std::make_shared<std::vector<PingTarget>>();
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            targets->push_back({ QString::fromLatin1(line.trimmed()), tcp ? accepting->port : uint16_t(22) });
        }
    }

    PingPass pass(tcp ? PingPass::EchoFactory([] { return std::unique_ptr<IIcmpEcho>(); })
                      : PingPass::EchoFactory([] { return std::make_unique<LinuxIcmpEcho>(); }),
                  [] { return std::make_unique<LinuxTcpProbe>(); });
    Listener listener;
    listener.clock.start();
    if (!pass.Start({ &listener, &listener }, targets)) {
        return 1;
    }
    application.exec();
    pass.Stop();
    if (!listener.table) {
        std::fprintf(stderr, "the pass reported no table\n");
        return 1;
    }
    std::printf("servers %zu answered %zu ms %lld\n",
                targets->size(),
                listener.table->size(),
                static_cast<long long>(listener.elapsed));
    return 0;
}
