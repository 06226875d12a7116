/*
 * Tries a TCP connection at each timer tick and drops it as soon as it is made. The outcome goes
 * to settle, which signals only a change from m_present. m_socket holds the current try, and Stop
 * discards it along with the timer.
 */
#include "firefox/host/ProxyPresenceWatch.h"

#include <QHostAddress>
#include <QTcpSocket>

ProxyPresenceWatch::ProxyPresenceWatch(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &ProxyPresenceWatch::knock);
}

void ProxyPresenceWatch::Watch(const QString& host, quint16 port)
{
    // A late result for the former address would otherwise count for the new one.
    Stop();
    m_host = host;
    m_port = port;
    m_present = true;
    const QHostAddress address(host);
    if (address.isLoopback() || host == QStringLiteral("localhost")) {
        m_timer.start();
    }
}

void ProxyPresenceWatch::Stop()
{
    m_timer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
}

void ProxyPresenceWatch::knock()
{
    // A knock still waiting after a whole interval tells nothing: a busy proxy is still there.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        socket->disconnect(this);
        socket->abort();
        // m_socket is a QPointer and turns null once the socket is deleted, so the next knock
        // finds none pending.
        socket->deleteLater();
        settle(true);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        socket->disconnect(this);
        socket->deleteLater();
        // Other errors, such as a timeout, do not prove the proxy gone and leave m_present as it
        // was.
        if (error == QAbstractSocket::ConnectionRefusedError || error == QAbstractSocket::HostNotFoundError) {
            settle(false);
        }
    });
    socket->connectToHost(m_host, m_port);
}

void ProxyPresenceWatch::settle(bool present)
{
    // Starting from present, the results refused, refused, connected give one Gone and one Back.
    if (present == m_present) {
        return;
    }
    m_present = present;
    if (present) {
        Q_EMIT Back();
    } else {
        Q_EMIT Gone();
    }
}
