#pragma once

#include "proxy/FirefoxCommandClient.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpSocket;

/**
 * Where the Firefox extension's host announces itself, and the proxy state it is told then and on
 * every change. Lives on the thread that made it and works from that thread's event loop.
 */
class FirefoxAnnounceServer final
{
public:
    static constexpr int ListenBacklog = 5;
    /** How long a new connection has to present the channel secret. */
    static constexpr int SecretTimeLimitMs = 2000;

    /** @param firefoxRunning see FirefoxCommandClient */
    explicit FirefoxAnnounceServer(std::function<bool()> firefoxRunning, FirefoxChannelPorts ports = {});
    ~FirefoxAnnounceServer();
    FirefoxAnnounceServer(const FirefoxAnnounceServer&) = delete;
    FirefoxAnnounceServer& operator=(const FirefoxAnnounceServer&) = delete;

    /** Listens on the first free announcement port, and makes the channel secret if there is none. */
    bool StartListening();
    /** Stops listening and drops the announcement connection. */
    void StopListening();
    bool IsListening() const { return m_listening; }

    /**
     * Remembers host and port as the state to replay, then tells the host.
     * @return whether the command was handed over
     */
    bool SetFfProxy(const QString& host, const QString& port);
    /** Remembers "no proxy", then tells the host. */
    bool DisableFfProxy();

private:
    void onServerAccept();
    void onServerReceive();
    bool takeSecretLine();
    void answerHello();
    void refreshFFProxy();
    bool setFfProxy(const QString& host, const QString& port, bool hostAnnounced);
    bool disableFfProxy(bool hostAnnounced);
    bool sendCommand(const QByteArray& command, bool hostAnnounced);

    const FirefoxChannelPorts m_ports;
    FirefoxCommandClient m_commands;
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_connection;
    // What the current connection sent of the secret's line so far; judged once it is whole.
    QByteArray m_secretLine;
    bool m_connectionTrusted = false;
    QTimer m_secretDeadline;
    QString m_host;
    QString m_port;
    bool m_enabled = false;
    bool m_listening = false;
};
