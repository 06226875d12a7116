/*
 * Walks through the ports one connection at a time until a peer gives the expected answer, the
 * ports run out or the time limit fires. Each failure leads back to tryNext, and each way out goes
 * through finish, which reports the result once per Start.
 */
#include "firefox-host/FirefoxAnnouncer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

constexpr QByteArrayView Hello = "SvoFFextStart";
constexpr QByteArrayView Answer = "SvoServerOK";

} // namespace

FirefoxAnnouncer::FirefoxAnnouncer(QList<quint16> ports, std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
    , m_timeLimit(timeLimit)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { finish(false); });
}

void FirefoxAnnouncer::Start(const QByteArray& secret)
{
    if (IsRunning()) {
        return;
    }
    m_secret = secret;
    m_next = 0;
    m_running = true;
    // One limit covers the whole round, not each port.
    m_limit.start(m_timeLimit);
    tryNext();
}

void FirefoxAnnouncer::tryNext()
{
    if (m_socket) {
        // Disconnected before the abort, so that the old socket cannot call tryNext again. This
        // may run inside that socket's own signal, hence deleteLater.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    if (m_next >= m_ports.size()) {
        finish(false);
        return;
    }
    const quint16 port = m_ports[m_next++];
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    connect(
        socket, &QTcpSocket::connected, this, [this, socket] { socket->write(m_secret + '\n' + Hello.toByteArray()); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // The answer can arrive in pieces: fewer than its 11 bytes stay in the buffer until more
        // come.
        if (socket->bytesAvailable() < Answer.size()) {
            return;
        }
        // Another program on this port, or a client of someone else: try the next one.
        if (socket->read(Answer.size()) == Answer) {
            finish(true);
        } else {
            tryNext();
        }
    });
    // Closed without the answer, refused, or unreachable.
    connect(socket, &QTcpSocket::errorOccurred, this, [this] { tryNext(); });
    socket->connectToHost(QHostAddress::LocalHost, port);
}

void FirefoxAnnouncer::finish(bool answered)
{
    if (!m_running) {
        return;
    }
    // Cleared before the signal goes out, so a receiver of Finished can call Start again.
    m_running = false;
    m_limit.stop();
    m_secret.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    Q_EMIT Finished(answered);
}
