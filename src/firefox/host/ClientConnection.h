#pragma once

#include "firefox/channel/MessageFrames.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QLocalSocket;

/**
 * The host's connection to the client: to the client's socket in the channel folder, which only
 * this user may enter, and to a peer that the kernel says runs as this user. The host says
 * "SvoFFextStart" and expects "SvoServerOK"; the client then sends its proxy state and every
 * change of it on the same connection, and the host acknowledges each command. While no client
 * answers, and after one has gone, it tries again now and then.
 */
class ClientConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientConnection)

public:
    struct Limits {
        /** How long the client has to answer the hello. */
        std::chrono::milliseconds answer { 2000 };
        /** How long before trying again while there is no client. */
        std::chrono::milliseconds retry { 1000 };
    };

    ClientConnection(QString folder, Limits limits, QObject* parent = nullptr);

    void Start();
    void Stop();
    bool IsAnswered() const { return m_answered; }

    /** Tells the client that the command naming target ("host:port") was passed on to Firefox. */
    void Acknowledge(const QByteArray& target);
    /** Tells the client that this host would not pass that command on. */
    void Refuse(const QByteArray& target);

Q_SIGNALS:
    /** A client took the announcement; its state follows. */
    void Answered();
    /** The client sent a command: target is its "host:port" as sent. */
    void CommandReceived(const QString& host, quint16 port, const QByteArray& target);
    /** No client to be reached, or the one there went away; said once until a client answers again. */
    void Unavailable(const QString& reason);

private:
    void attempt();
    void received();
    void fail(const QString& reason);
    void close();
    void reply(QByteArrayView prefix, const QByteArray& target);

    const QString m_folder;
    const Limits m_limits;
    QPointer<QLocalSocket> m_socket;
    MessageFrames m_frames;
    QTimer m_answerDeadline;
    QTimer m_retry;
    bool m_running = false;
    bool m_answered = false;
    bool m_unavailableSaid = false;
};
