#pragma once

#include "proxy/FirefoxChannelPorts.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QTcpSocket;

/**
 * Tells the client that this host is there: the client listens on the first free port of
 * 127.0.0.1:8226-8230; the host presents the channel secret, says "SvoFFextStart" and expects
 * "SvoServerOK", after which the client sends its proxy state on the command channel.
 */
class FirefoxAnnouncer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirefoxAnnouncer)

public:
    static QList<quint16> DefaultPorts()
    {
        const FirefoxChannelPorts defaults;
        QList<quint16> ports;
        for (quint16 port = defaults.firstAnnounce; port <= defaults.lastAnnounce; ++port) {
            ports << port;
        }
        return ports;
    }
    static constexpr std::chrono::milliseconds DefaultTimeLimit { 2000 };

    FirefoxAnnouncer(QList<quint16> ports, std::chrono::milliseconds timeLimit, QObject* parent = nullptr);

    /** Tries the ports in turn within the time limit; Finished follows once. */
    void Start(const QByteArray& secret);
    bool IsRunning() const { return m_running; }

Q_SIGNALS:
    /** answered: a client took the announcement. */
    void Finished(bool answered);

private:
    void tryNext();
    void finish(bool answered);

    QList<quint16> m_ports;
    std::chrono::milliseconds m_timeLimit;
    QTimer m_limit;
    // Not the timer's state: a single-shot timer is no longer active when it fires.
    bool m_running = false;
    QByteArray m_secret;
    qsizetype m_next = 0;
    QPointer<QTcpSocket> m_socket;
};
