#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

/**
 * A small HTTP server on 127.0.0.1, served by the test's event loop: it records each request
 * line and answers with a fixed body, hangs up without a word, or never answers.
 */
class StubHttpService final
{
public:
    enum class Behaviour {
        Answer,
        HangUp,
        Silent,
    };

    static inline const QByteArray ValidAnswer = "<PasswordValidity>valid</PasswordValidity>";
    static inline const QByteArray InvalidAnswer = "<PasswordValidity>invalid</PasswordValidity>";

    explicit StubHttpService(Behaviour behaviour = Behaviour::Answer, QByteArray body = ValidAnswer)
        : m_behaviour(behaviour)
        , m_body(std::move(body))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { acceptAll(); });
        m_server.listen(QHostAddress::LocalHost);
    }

    bool IsListening() const { return m_server.isListening(); }
    quint16 Port() const { return m_server.serverPort(); }
    /** The service's base address as a deployment names it. */
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/svo/").arg(Port()); }
    int Connections() const { return static_cast<int>(m_sockets.size()); }
    /** Connections the client has not closed yet. */
    int OpenConnections() const
    {
        int open = 0;
        for (const QPointer<QTcpSocket>& socket : m_sockets) {
            open += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        }
        return open;
    }
    /** The first line of every request, e.g. "GET /svo//pwd_check.php?u=a&p=b HTTP/1.1". */
    QStringList RequestLines() const { return m_requestLines; }

private:
    void acceptAll()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_sockets.append(socket);
            if (m_behaviour == Behaviour::HangUp) {
                socket->disconnectFromHost();
                continue;
            }
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket* socket)
    {
        // Reading also lets the socket notice that the client has closed it.
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (m_behaviour == Behaviour::Silent || !request.contains("\r\n\r\n")) {
            return;
        }
        m_requestLines << QString::fromUtf8(request.left(request.indexOf("\r\n")));
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        socket->disconnectFromHost();
    }

    const Behaviour m_behaviour;
    const QByteArray m_body;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QStringList m_requestLines;
};
