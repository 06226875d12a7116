/*
 * Keeps one socket to the client in a cycle: attempt connects and sends the hello, received takes
 * the answer and then the commands, and fail closes the socket and starts the retry timer, which
 * leads back to attempt. A set m_socket means that a connection is being made or is up, and
 * m_answered that the hello was answered on it. Stop breaks the cycle by clearing m_running.
 */
#include "firefox/host/ClientConnection.h"

#include "firefox/channel/ChannelFolder.h"
#include "firefox/channel/PeerCredentials.h"
#include "firefox/channel/ProxyCommand.h"

#include <QLocalSocket>

ClientConnection::ClientConnection(QString folder, Limits limits, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_limits(limits)
{
    m_answerDeadline.setSingleShot(true);
    connect(&m_answerDeadline, &QTimer::timeout, this, [this] { fail(QStringLiteral("the client did not answer")); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ClientConnection::attempt);
}

void ClientConnection::Start()
{
    m_running = true;
    attempt();
}

void ClientConnection::Stop()
{
    m_running = false;
    m_retry.stop();
    close();
}

void ClientConnection::close()
{
    m_answerDeadline.stop();
    if (m_socket) {
        // Disconnected first, because abort can emit signals that would lead back into fail.
        // Deletion is deferred, as close may run inside a handler of this very socket.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_answered = false;
}

void ClientConnection::attempt()
{
    // A second Start while a socket exists changes nothing.
    if (!m_running || m_socket) {
        return;
    }
    QString error;
    // Looked at before each connection, so a folder that becomes private later is picked up by a
    // retry.
    if (!ChannelFolder::IsPrivate(m_folder, error)) {
        fail(error);
        return;
    }
    // Half a message left from the last connection would garble the first one of this.
    m_frames = MessageFrames();
    auto* socket = new QLocalSocket(this);
    m_socket = socket;
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        // Checked before the hello, so another user's process is sent nothing.
        if (!PeerCredentials::IsOwnUser(socket->socketDescriptor())) {
            fail(QStringLiteral("the client's socket belongs to another user"));
            return;
        }
        socket->write(MessageFrames::Encode(MessageFrames::Hello));
        m_answerDeadline.start(m_limits.answer);
    });
    connect(socket, &QLocalSocket::readyRead, this, &ClientConnection::received);
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] {
        // The text is chosen before fail runs, since close clears m_answered.
        fail(m_answered ? QStringLiteral("the client went away")
                        : QStringLiteral("no client listens (%1)").arg(socket->errorString()));
    });
    socket->connectToServer(ChannelFolder::ClientSocket(m_folder));
}

void ClientConnection::received()
{
    m_frames.Append(m_socket->readAll());
    // One read may bring several messages, such as the answer together with the first command.
    while (std::optional<QByteArray> message = m_frames.Next()) {
        if (!m_answered) {
            if (*message != MessageFrames::Answer) {
                fail(QStringLiteral("the peer did not answer as the client does"));
                return;
            }
            m_answered = true;
            m_unavailableSaid = false;
            m_answerDeadline.stop();
            Q_EMIT Answered();
            continue;
        }
        const std::optional<ProxyCommand> command = ProxyCommand::Parse(*message);
        const QByteArray target = message->startsWith(MessageFrames::CommandPrefix)
                                      ? message->mid(MessageFrames::CommandPrefix.size())
                                      : QByteArray();
        if (!command) {
            Refuse(target);
            continue;
        }
        Q_EMIT CommandReceived(command->Host(), command->Port(), target);
        // The receiver may have called Stop while handling the command, which drops the socket;
        // the remaining messages are then left alone.
        if (!m_socket) {
            return;
        }
    }
    if (m_frames.IsBroken()) {
        fail(QStringLiteral("the client sent a message longer than the channel allows"));
    }
}

void ClientConnection::fail(const QString& reason)
{
    close();
    // Ten failed attempts in a row give one signal; the next answer rearms it.
    if (!m_unavailableSaid) {
        m_unavailableSaid = true;
        Q_EMIT Unavailable(reason);
    }
    // Tested after the signal, because its receiver may have called Stop, and then no retry may
    // start.
    if (m_running) {
        m_retry.start(m_limits.retry);
    }
}

void ClientConnection::Acknowledge(const QByteArray& target)
{
    reply(MessageFrames::AckPrefix, target);
}

void ClientConnection::Refuse(const QByteArray& target)
{
    reply(MessageFrames::RefusedPrefix, target);
}

void ClientConnection::reply(QByteArrayView prefix, const QByteArray& target)
{
    // Without an answered connection the reply is dropped, not kept for the next one.
    if (m_socket && m_answered) {
        m_socket->write(MessageFrames::Encode(prefix.toByteArray() + target));
    }
}
