#pragma once

#include "firefox-host/FirefoxAnnouncer.h"
#include "firefox-host/FirefoxCommandServer.h"
#include "firefox-host/NativeMessageCodec.h"
#include "firefox-host/ProxyPresenceWatch.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <chrono>

class IStdioChannel;

/**
 * The native messaging host between our Firefox extension and the client: on the extension's
 * {"hello":1} it announces itself to the client, and it hands the client's commands on as
 * {"proxy":"on","host":...,"port":...} or {"proxy":"off"}.
 */
class FirefoxHost final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirefoxHost)

public:
    struct Settings {
        quint16 commandPort = FirefoxCommandServer::DefaultPort;
        QList<quint16> announcePorts = FirefoxAnnouncer::DefaultPorts();
        std::chrono::milliseconds announceTimeLimit = FirefoxAnnouncer::DefaultTimeLimit;
        /** How long a client's connection may take to deliver its command. */
        std::chrono::milliseconds commandTimeLimit = FirefoxCommandServer::DefaultPeerTimeLimit;
        /** How often a host whose command port is taken tries again. */
        std::chrono::milliseconds listenRetry { 1000 };
        std::chrono::milliseconds proxyCheckInterval = ProxyPresenceWatch::DefaultInterval;
    };

    FirefoxHost(IStdioChannel& stdio, const Settings& settings, QObject* parent = nullptr);

    void Start();

Q_SIGNALS:
    /** The extension went away or broke the protocol: the program ends with exitCode. */
    void Finished(int exitCode);
    /** What Firefox shows in its browser console (the host's standard error). */
    void Note(const QString& text);

private:
    void received(const QByteArray& bytes);
    void handle(const QJsonObject& message);
    void hello();
    void listen();
    void announce();
    void command(const QString& host, quint16 port);
    void tellOn();
    void tellOff();
    void tell(const QJsonObject& message);
    void finish(int exitCode);

    IStdioChannel& m_stdio;
    NativeMessageCodec m_codec;
    FirefoxCommandServer m_commands;
    FirefoxAnnouncer m_announcer;
    ProxyPresenceWatch m_presence;
    QTimer m_listenRetry;
    bool m_helloSeen = false;
    bool m_proxyOn = false;
    QString m_proxyHost;
    quint16 m_proxyPort = 0;
    bool m_finished = false;
};
