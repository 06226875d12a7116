/*
 * Accepts local connections and takes at most one command from each. A peer's bytes stay in its
 * socket's buffer and are looked at from the start whenever more arrive: first the secret line,
 * then the text up to a zero byte. Each connection has its own timer, and it ends in drop, with
 * either CommandReceived or PeerRefused telling the outcome.
 */
#include "firefox-host/FirefoxCommandServer.h"

#include "firefox-host/ProxyCommand.h"
#include "proxy/FirefoxChannelSecret.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Nothing more of the peer is read or timed.
void drop(QTcpSocket* socket)
{
    // The socket is deleted later, not here, so its timer could still fire in between and refuse
    // the same peer a second time.
    for (QTimer* timer : socket->findChildren<QTimer*>()) {
        timer->stop();
    }
    // Comes before the abort, which would otherwise raise disconnected and report a peer that
    // closed early.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace

FirefoxCommandServer::FirefoxCommandServer(quint16 port,
                                           SecretSource secret,
                                           std::chrono::milliseconds peerTimeLimit,
                                           QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_secret(std::move(secret))
    , m_peerTimeLimit(peerTimeLimit)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            accept(socket);
        }
    });
}

bool FirefoxCommandServer::Listen()
{
    // Listening already counts as success, so the call can be repeated.
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
}

void FirefoxCommandServer::accept(QTcpSocket* socket)
{
    socket->setParent(this);
    // Reading the command ends the connection first: a peer that closes before that sent none.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        drop(socket);
        Q_EMIT PeerRefused(QStringLiteral("the peer closed before a whole command"));
    });
    const std::optional<QByteArray> secret = m_secret();
    if (!secret) {
        Q_EMIT PeerRefused(QStringLiteral("there is no channel secret to check the peer against"));
        drop(socket);
        return;
    }
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, socket, [this, socket] {
        Q_EMIT PeerRefused(QStringLiteral("no whole command within the time limit"));
        drop(socket);
    });
    limit->start(m_peerTimeLimit);
    const QByteArray secretLine = *secret + '\n';
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, secretLine] { read(socket, secretLine); });
}

void FirefoxCommandServer::read(QTcpSocket* socket, const QByteArray& secretLine)
{
    // The secret line, the command and its zero byte; more than that is not a command of ours.
    const qsizetype maxBytes = secretLine.size() + ProxyCommand::MaxTextBytes + 1;
    // Peeking keeps the bytes for the next call, so no state is needed between calls. The one byte
    // beyond the maximum tells a command that is too long from one that is still arriving.
    const QByteArray received = socket->peek(maxBytes + 1);
    const auto refuse = [this, socket](const QString& reason) {
        drop(socket);
        Q_EMIT PeerRefused(reason);
    };
    // Part of a secret line is not judged yet; the timer ends the wait if the rest does not come.
    if (received.size() < secretLine.size()) {
        return;
    }
    if (!FirefoxChannelSecret::SameSecret(received.first(secretLine.size()), secretLine)) {
        refuse(QStringLiteral("the peer did not present the channel secret"));
        return;
    }
    // The search starts behind the secret line. If that line has 40 bytes and the zero byte is at
    // 60, the command is the 20 bytes from 40 on.
    const qsizetype end = received.indexOf('\0', secretLine.size());
    if (end < 0) {
        if (received.size() > maxBytes) {
            refuse(QStringLiteral("the command is too long"));
        }
        return;
    }
    const std::optional<ProxyCommand> command =
        ProxyCommand::Parse(QByteArrayView(received).sliced(secretLine.size(), end - secretLine.size()));
    // One command per connection: whatever follows it is not read.
    drop(socket);
    if (!command) {
        Q_EMIT PeerRefused(QStringLiteral("the peer sent no command that names a proxy"));
        return;
    }
    Q_EMIT CommandReceived(command->Host(), command->Port());
}
