// Runs the client's SSH tunnel alone in a process of its own, so that a benchmark can time its start
// and read its CPU time from /proc.
//
//   svo-tunnel-runner --ssh-host ADDR --ssh-port PORT --account-key FILE --host-key FILE.pub
//                     --remote-host ADDR --remote-port PORT [--local-port PORT]
//
// Prints "up <ms since start> <local port>" once the forwarding accepts, runs until SIGTERM or SIGINT,
// and exits 1 when the tunnel fails or drops.
#include "tunnel/KeyFiles.h"
#include "tunnel/SshConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

class Listener final : public QObject, public ITunnelListener
{
public:
    explicit Listener(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }

    void OnTunnelUp(uint16_t localPort, ServerInfo) override
    {
        std::printf("up %lld %u\n", static_cast<long long>(m_clock.elapsed()), localPort);
        std::fflush(stdout);
    }
    void OnTunnelDown() override
    {
        std::fprintf(stderr, "tunnel down\n");
        QCoreApplication::exit(1);
    }

private:
    const QElapsedTimer& m_clock;
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

int usage()
{
    std::fprintf(stderr,
                 "usage: svo-tunnel-runner --ssh-host ADDR --ssh-port PORT --account-key FILE --host-key FILE.pub"
                 " --remote-host ADDR --remote-port PORT [--local-port PORT]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();

    // Blocked before any thread exists, so that only the waiting thread below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QMap<QString, QString> options;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        options.insert(arguments[i], arguments[i + 1]);
    }
    for (const char* required :
         { "--ssh-host", "--ssh-port", "--account-key", "--host-key", "--remote-host", "--remote-port" }) {
        if (!options.contains(QLatin1String(required))) {
            return usage();
        }
    }

    QTemporaryDir workingFolder;
    const QString keys = workingFolder.filePath(QStringLiteral("sshhostkeys"));
    ServerInfo server;
    server.destIp = options.value(QStringLiteral("--ssh-host"));
    server.sshPort = options.value(QStringLiteral("--ssh-port")).toUShort();
    server.remoteIp = options.value(QStringLiteral("--remote-host"));
    server.port = options.value(QStringLiteral("--remote-port")).toUShort();
    const uint16_t localPort = options.value(QStringLiteral("--local-port"), QStringLiteral("0")).toUShort();
    if (!workingFolder.isValid() || !QDir().mkpath(keys)
        || !writeFile(keys + QStringLiteral("/public_key"), readFile(options.value(QStringLiteral("--account-key"))))
        || !writeFile(keys + QLatin1Char('/') + server.destIp,
                      MakeHostKeyText(readFile(options.value(QStringLiteral("--host-key")))))) {
        std::fprintf(stderr, "cannot prepare the working folder\n");
        return 1;
    }

    Listener listener(clock);
    SshConnection tunnel(workingFolder.path());
    if (!tunnel.Start({ &listener, &listener }, server, localPort, InternalProxyInfo {}, false)) {
        std::fprintf(stderr, "the tunnel did not start\n");
        return 1;
    }

    std::thread([stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }).detach();

    const int status = app.exec();
    tunnel.Stop();
    tunnel.Join();
    return status;
}
