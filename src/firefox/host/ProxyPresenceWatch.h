#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QTcpSocket;

/**
 * Knocks on the client's proxy now and then. A client that ended without saying "off" (killed,
 * crashed) leaves no proxy behind, and Firefox would fail every page while pointed at it.
 */
class ProxyPresenceWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyPresenceWatch)

public:
    static constexpr std::chrono::milliseconds DefaultInterval { 2000 };

    explicit ProxyPresenceWatch(std::chrono::milliseconds interval, QObject* parent = nullptr);

    /**
     * Starts from the proxy being there, as the client has just named it. Only a proxy on this
     * machine is watched: the client's own is, and knocking on others' would be traffic of ours.
     */
    void Watch(const QString& host, quint16 port);
    void Stop();

Q_SIGNALS:
    /** Connections to the proxy are refused. */
    void Gone();
    /** It accepts connections again after Gone. */
    void Back();

private:
    void knock();
    void settle(bool present);

    QTimer m_timer;
    QString m_host;
    quint16 m_port = 0;
    bool m_present = true;
    QPointer<QTcpSocket> m_socket;
};
