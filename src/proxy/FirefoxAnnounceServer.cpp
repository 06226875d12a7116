/*
 * Waits on a loopback port for the extension's host to announce itself, then sends it the current
 * proxy state. A connection passes from onServerAccept to onServerReceive, where takeSecretLine
 * must accept it before a hello counts; answerHello replies, and refreshFFProxy repeats the
 * remembered state. The public setters share setFfProxy and disableFfProxy with that replay.
 * Commands go out through m_commands, not over the announcement connection.
 */
#include "proxy/FirefoxAnnounceServer.h"

#include "app/Log.h"
#include "proxy/FirefoxChannelSecret.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

const QByteArray Hello = QByteArrayLiteral("SvoFFextStart");
const QByteArray Answer = QByteArrayLiteral("SvoServerOK");
// Has the form of a set command, with port 0 for "no proxy".
const QByteArray DisableCommand = QByteArrayLiteral("SvoCommand:127.0.0.1:0");
constexpr qint64 PieceLimit = 1023;
// The secret and its closing newline. SameSecret refuses texts of different size, so this must
// stay the secret's length plus one.
constexpr qsizetype SecretLineLength = 65;

} // namespace

FirefoxAnnounceServer::FirefoxAnnounceServer(std::function<bool()> firefoxRunning, FirefoxChannelPorts ports)
    : m_ports(ports)
    , m_commands(std::move(firefoxRunning), ports.command)
{
    m_server.setListenBacklogSize(ListenBacklog);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onServerAccept(); });
    m_secretDeadline.setSingleShot(true);
    m_secretDeadline.setInterval(SecretTimeLimitMs);
    QObject::connect(&m_secretDeadline, &QTimer::timeout, &m_secretDeadline, [this] {
        // One timer serves successive connections, so it looks at whichever is current when it
        // fires.
        if (m_connection && !m_connectionTrusted) {
            LogWarning(QStringLiteral("CProxySettings::OnServerReceive no channel secret in time, connection closed"));
            m_connection->abort();
        }
    });
}

FirefoxAnnounceServer::~FirefoxAnnounceServer() = default;

bool FirefoxAnnounceServer::StartListening()
{
    if (m_listening) {
        return true;
    }
    LogInfo(QStringLiteral(" Starting FF listening server"));
    // The host must be able to present the secret before it can be heard.
    QString secretError;
    if (!FirefoxChannelSecret::LoadOrCreate(FirefoxChannelSecret::Path(), secretError)) {
        LogError(QStringLiteral(" Starting FF listening server failed: ") + secretError);
        return false;
    }
    // Goes on to the next port when one cannot be had: with the default ports, 8226 taken means
    // 8227 is tried, up to 8230.
    for (quint16 port = m_ports.firstAnnounce; port <= m_ports.lastAnnounce; ++port) {
        if (!m_server.listen(QHostAddress(QHostAddress::LocalHost), port)) {
            LogError(
                QStringLiteral("%1:%2").arg(QStringLiteral(" Starting FF listening server failed on port:")).arg(port));
            m_server.close();
            continue;
        }
        LogSuccess(
            QStringLiteral("%1:%2").arg(QStringLiteral(" Starting FF listening server succed on port:")).arg(port));
        m_listening = true;
        return true;
    }
    return false;
}

void FirefoxAnnounceServer::StopListening()
{
    LogInfo(QStringLiteral(" Stoping FF listening server"));
    // The remembered proxy state is not touched, so an announcement after a later StartListening
    // still has it replayed.
    m_server.close();
    m_secretDeadline.stop();
    m_connection.reset();
    m_listening = false;
}

void FirefoxAnnounceServer::onServerAccept()
{
    while (m_server.hasPendingConnections()) {
        LogInfo(QStringLiteral(" CProxySettings::OnServerAccept"));
        // One announcement at a time: a newer host replaces the one before it.
        m_connection.reset(m_server.nextPendingConnection());
        if (!m_connection) {
            return;
        }
        // The server is the parent of the sockets it hands out; detached from it, the socket has
        // m_connection as its one owner.
        m_connection->setParent(nullptr);
        m_secretLine.clear();
        m_connectionTrusted = false;
        // Starting a running timer restarts it, so a replacing connection gets the full time.
        m_secretDeadline.start();
        QTcpSocket* connection = m_connection.get();
        // With the socket as context, the handlers go away with it, and a replaced connection can
        // no longer call in here.
        QObject::connect(connection, &QTcpSocket::readyRead, connection, [this] { onServerReceive(); });
        QObject::connect(
            connection, &QTcpSocket::errorOccurred, connection, [this](QAbstractSocket::SocketError error) {
                // The host closing its end is an ordinary finish, and errors before the secret was
                // accepted are not logged.
                if (error != QAbstractSocket::RemoteHostClosedError && m_connectionTrusted) {
                    LogError(QStringLiteral("CProxySettings::OnServerReceive socket error"));
                }
            });
        LogInfo(QStringLiteral(" CProxySettings::OnServerAccept accepted"));
    }
}

void FirefoxAnnounceServer::onServerReceive()
{
    // After acceptance the code goes straight on to the loop: a hello sent together with the
    // secret is already waiting, and no further readyRead need come for it.
    if (!m_connectionTrusted && !takeSecretLine()) {
        return;
    }
    // Each piece is judged alone, as it arrived; nothing is pieced together across reads.
    while (m_connection && m_connection->state() == QAbstractSocket::ConnectedState
           && m_connection->bytesAvailable() > 0) {
        LogInfo(QStringLiteral("CProxySettings::OnServerReceive"));
        const QByteArray piece = m_connection->read(PieceLimit);
        if (piece.isEmpty()) {
            LogError(QStringLiteral("CProxySettings::OnServerReceive socket error"));
            return;
        }
        // Text ends at the first zero byte, if there is one, so the hello matches with or without
        // a terminator. Other pieces are skipped.
        const qsizetype end = piece.indexOf('\0');
        if ((end < 0 ? piece : piece.left(end)) == Hello) {
            answerHello();
            return;
        }
    }
}

bool FirefoxAnnounceServer::takeSecretLine()
{
    // Reads no more than the line still lacks: with 40 bytes held, at most 25. What follows the
    // secret stays in the socket for onServerReceive.
    m_secretLine += m_connection->read(SecretLineLength - m_secretLine.size());
    if (m_secretLine.size() < SecretLineLength) {
        return false;
    }
    // Loaded anew for each connection, so a secret file replaced meanwhile takes effect. If it
    // cannot be loaded, the connection is closed.
    const std::optional<QByteArray> secret = FirefoxChannelSecret::LoadOrCreate();
    if (!secret || !FirefoxChannelSecret::SameSecret(m_secretLine, *secret + '\n')) {
        LogWarning(QStringLiteral("CProxySettings::OnServerReceive connection without the channel secret closed"));
        m_secretDeadline.stop();
        m_connection->abort();
        return false;
    }
    m_secretLine.clear();
    m_connectionTrusted = true;
    m_secretDeadline.stop();
    return true;
}

void FirefoxAnnounceServer::answerHello()
{
    QTcpSocket* connection = m_connection.get();
    connection->write(Answer);
    // Out to the system at once, so that a newer announcement replacing this connection cannot drop it.
    connection->flush();
    // Later data or errors on this connection call nothing here. The object itself lives until the
    // next connection or StopListening.
    QObject::disconnect(connection, nullptr, connection, nullptr);
    connection->disconnectFromHost();
    LogInfo(QStringLiteral("CProxySettings::OnServerReceive SvoFFextStart command ok"));
    refreshFFProxy();
}

void FirefoxAnnounceServer::refreshFFProxy()
{
    LogInfo(QStringLiteral("CProxySettings::refreshFFProxy() refreshing FF proxy"));
    if (m_enabled) {
        // The arguments are the members that setFfProxy assigns to, so it must not clear them
        // before it copies.
        setFfProxy(m_host, m_port, true);
    } else {
        disableFfProxy(true);
    }
}

bool FirefoxAnnounceServer::SetFfProxy(const QString& host, const QString& port)
{
    return setFfProxy(host, port, false);
}

bool FirefoxAnnounceServer::DisableFfProxy()
{
    return disableFfProxy(false);
}

bool FirefoxAnnounceServer::setFfProxy(const QString& host, const QString& port, bool hostAnnounced)
{
    // Remembered before sending, whatever comes of it, so that the next announcement replays the latest request.
    m_host = host;
    m_port = port;
    m_enabled = true;
    LogInfo(QStringLiteral("CProxySettings::SetFfProxy() called proxy") + host + QStringLiteral(" port:") + port);
    return sendCommand((QStringLiteral("SvoCommand:") + host + QLatin1Char(':') + port).toLocal8Bit(), hostAnnounced);
}

bool FirefoxAnnounceServer::disableFfProxy(bool hostAnnounced)
{
    m_host.clear();
    m_port.clear();
    m_enabled = false;
    LogInfo(QStringLiteral("CProxySettings::DisableFfProxy() called"));
    return sendCommand(DisableCommand, hostAnnounced);
}

bool FirefoxAnnounceServer::sendCommand(const QByteArray& command, bool hostAnnounced)
{
    // A replay after a hello and a change asked for by the caller take different calls of the
    // command client; the flag is passed down just for this choice.
    return hostAnnounced ? m_commands.SendCommandToAnnouncedHost(command) : m_commands.SendCommandToExt(command);
}
