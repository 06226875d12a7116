#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

/**
 * The client's side of the Firefox control channel as a test plays it: it takes announcements on
 * a port of 127.0.0.1, answers them and replays its proxy state, and sends commands.
 */
class FakeFirefoxClient final
{
public:
    explicit FakeFirefoxClient(QByteArray secret, quint16 commandPort = 8231)
        : m_secret(std::move(secret))
        , m_commandPort(commandPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                take(socket);
            }
        });
    }

    bool Listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    void StopListening() { m_server.close(); }

    /** The state that later announcements get, as the client keeps it while Firefox is closed. */
    void Remember(const QByteArray& host, quint16 port)
    {
        m_host = host;
        m_port = port;
    }
    /** Remembers the state and sends it now. */
    void SetProxy(const QByteArray& host, quint16 port)
    {
        Remember(host, port);
        Send(Command(host, port));
    }
    void SetOff() { SetProxy("127.0.0.1", 0); }

    /** The secret line, then "SvoCommand:host:port" and its zero byte. */
    QByteArray Command(const QByteArray& host, quint16 port) const
    {
        return m_secret + '\n' + "SvoCommand:" + host + ':' + QByteArray::number(port) + '\0';
    }

    /**
     * Sends bytes on a connection of their own to the command port.
     * @return set once the connection has ended, by either side
     */
    std::shared_ptr<bool> Send(const QByteArray& bytes, bool closeAfterSending = true)
    {
        auto ended = std::make_shared<bool>(false);
        auto* socket = new QTcpSocket(&m_server);
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, bytes, closeAfterSending] {
            socket->write(bytes);
            if (closeAfterSending) {
                socket->disconnectFromHost();
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, ended] {
            *ended = true;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket, ended] {
            *ended = true;
            socket->deleteLater();
        });
        socket->connectToHost(QHostAddress::LocalHost, m_commandPort);
        return ended;
    }

    /** What each announcement connection sent, once it was long enough to judge. */
    QByteArrayList announcements;
    /** Whether announcements are answered at all. */
    bool answers = true;

private:
    void take(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray expected = m_secret + '\n' + "SvoFFextStart";
            if (socket->bytesAvailable() < expected.size()) {
                return;
            }
            const QByteArray received = socket->readAll();
            announcements << received;
            if (!answers || received != expected) {
                socket->abort();
                return;
            }
            socket->write("SvoServerOK");
            socket->disconnectFromHost();
            Send(Command(m_host, m_port));
        });
    }

    QByteArray m_secret;
    quint16 m_commandPort;
    QTcpServer m_server;
    QByteArray m_host = "127.0.0.1";
    quint16 m_port = 0;
};
