#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

/**
 * A small HTTP/1.1 server on the loopback interface that writes down every request head it gets,
 * for tests that need to know which way a browser's request went. As an origin it answers with
 * pages; as a proxy it forwards requests for one origin there, adding a Via header with its name,
 * and refuses everything else (a browser's own background traffic among it).
 */
class RecordingHttpServer final
{
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QByteArray via;
    };

    /** An origin; page gives the body for a path, or an empty one for 404. */
    explicit RecordingHttpServer(std::function<QByteArray(const QByteArray& path)> page)
        : m_page(std::move(page))
    {
        connectServer();
    }

    /**
     * Pages for following a browser over time: /phase/start loads /phase/page?n=1, 2, ... in a
     * frame, one every 300 ms, so that each phase of a test sees a steady run of requests.
     */
    static QByteArray PagesInPhases(const QByteArray& path)
    {
        const QByteArray phase = path.mid(1, path.indexOf('/', 1) - 1);
        if (path.endsWith("/start")) {
            return "<!doctype html><html><body><iframe id=\"f\"></iframe><script>let n = 0;"
                   "setInterval(() => { n += 1; document.getElementById(\"f\").src = \"/"
                   + phase + "/page?n=\" + n; }, 300);</script></body></html>";
        }
        return path.contains("/page?n=") ? QByteArray("<!doctype html><p>page</p>") : QByteArray();
    }

    /** A proxy that forwards requests for the origin to it. */
    RecordingHttpServer(QByteArray name, const RecordingHttpServer& origin)
        : m_name(std::move(name))
        , m_origin(&origin)
    {
        connectServer();
    }

    /** On 127.0.0.1 unless told otherwise (the client's local proxy sends 127.0.0.0/8 straight out, not ::1). */
    bool Listen(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
    {
        return m_server.listen(address, port);
    }
    void Close() { m_server.close(); }
    quint16 Port() const { return m_server.serverPort(); }
    /** http://127.0.0.1:port or http://[::1]:port */
    QByteArray Url() const
    {
        const QHostAddress address = m_server.serverAddress();
        const QByteArray host = address.protocol() == QAbstractSocket::IPv6Protocol
                                    ? '[' + address.toString().toLatin1() + ']'
                                    : address.toString().toLatin1();
        return "http://" + host + ':' + QByteArray::number(Port());
    }

    QList<Request> requests;

private:
    void connectServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }

    void read(QTcpSocket* socket)
    {
        if (socket->property("answered").toBool()) {
            return;
        }
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        socket->setProperty("answered", true);
        const QList<QByteArray> lines = head.first(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request { requestLine.value(0), requestLine.value(1), {} };
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("via:")) {
                request.via = line.mid(4).trimmed();
            }
        }
        requests << request;
        if (m_page) {
            answerPage(socket, request);
        } else {
            forward(socket, request);
        }
    }

    void answerPage(QTcpSocket* socket, const Request& request)
    {
        const QByteArray body = m_page(request.target);
        const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                      + "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    void forward(QTcpSocket* socket, const Request& request)
    {
        const QByteArray origin = m_origin->Url();
        if (request.method != "GET" || !request.target.startsWith(origin + '/')) {
            socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const QByteArray path = request.target.mid(origin.size());
        auto* upstream = new QTcpSocket(socket);
        QObject::connect(upstream, &QTcpSocket::connected, upstream, [this, upstream, path, origin] {
            upstream->write("GET " + path + " HTTP/1.1\r\nHost: " + origin.mid(7) + "\r\nVia: 1.1 " + m_name
                            + "\r\nConnection: close\r\n\r\n");
        });
        QObject::connect(
            upstream, &QTcpSocket::readyRead, socket, [socket, upstream] { socket->write(upstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::disconnected, socket, [socket] { socket->disconnectFromHost(); });
        upstream->connectToHost(m_origin->m_server.serverAddress(), m_origin->Port());
    }

    std::function<QByteArray(const QByteArray& path)> m_page;
    QByteArray m_name;
    const RecordingHttpServer* m_origin = nullptr;
    QTcpServer m_server;
};
