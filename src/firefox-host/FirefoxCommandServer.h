#pragma once

#include "proxy/FirefoxChannelPorts.h"

#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;

/**
 * The client's command channel: the client connects to 127.0.0.1:8231, presents the channel
 * secret, sends one command ended by a zero byte and closes. Peers without the secret are closed
 * and nothing they sent is acted on.
 */
class FirefoxCommandServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirefoxCommandServer)

public:
    static constexpr quint16 DefaultPort = FirefoxChannelPorts().command;
    static constexpr std::chrono::milliseconds DefaultPeerTimeLimit { 2000 };

    using SecretSource = std::function<std::optional<QByteArray>()>;

    /**
     * secret is asked on every connection, so that a secret the client makes later counts; a peer
     * without a whole command after peerTimeLimit is closed.
     */
    FirefoxCommandServer(quint16 port,
                         SecretSource secret,
                         std::chrono::milliseconds peerTimeLimit = DefaultPeerTimeLimit,
                         QObject* parent = nullptr);

    bool Listen();
    bool IsListening() const { return m_server.isListening(); }
    QString ErrorText() const { return m_server.errorString(); }

Q_SIGNALS:
    void CommandReceived(const QString& host, quint16 port);
    /** A connection closed without acting on it, and why (never the secret). */
    void PeerRefused(const QString& reason);

private:
    void accept(QTcpSocket* socket);
    void read(QTcpSocket* socket, const QByteArray& secretLine);

    quint16 m_port;
    SecretSource m_secret;
    std::chrono::milliseconds m_peerTimeLimit;
    QTcpServer m_server;
};
