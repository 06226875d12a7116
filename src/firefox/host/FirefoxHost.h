#pragma once

#include "firefox/host/ClientConnection.h"
#include "firefox/host/NativeMessageCodec.h"
#include "firefox/host/ProxyPresenceWatch.h"

#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <functional>

class IStdioChannel;

/**
 * The native messaging host between our Firefox extension and the client: it announces itself to
 * the client, hands the client's commands on as {"proxy":"on","host":...,"port":...} or
 * {"proxy":"off"}, and acknowledges each once the extension has it. It points Firefox only at the
 * client's own local proxy: an address of this machine's loopback where this user listens.
 */
class FirefoxHost final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirefoxHost)

public:
    /** Whether this user listens on the TCP port. */
    using OwnListener = std::function<bool(quint16 port)>;

    struct Settings {
        QString channelFolder;
        ClientConnection::Limits client {};
        std::chrono::milliseconds proxyCheckInterval = ProxyPresenceWatch::DefaultInterval;
    };

    FirefoxHost(IStdioChannel& stdio, const Settings& settings, OwnListener ownListener, QObject* parent = nullptr);

    void Start();

Q_SIGNALS:
    /** The extension went away or broke the protocol: the program ends with exitCode. */
    void Finished(int exitCode);
    /** What Firefox shows in its browser console (the host's standard error). */
    void Note(const QString& text);

private:
    enum class State { Unknown, Off, On };

    void received(const QByteArray& bytes);
    void handle(const QJsonObject& message);
    void command(const QString& host, quint16 port, const QByteArray& target);
    bool isClientsProxy(const QString& host, quint16 port) const;
    void turnOff();
    bool tellCurrent();
    bool tell(const QJsonObject& message);
    void finish(int exitCode);

    IStdioChannel& m_stdio;
    const OwnListener m_ownListener;
    NativeMessageCodec m_codec;
    ClientConnection m_client;
    ProxyPresenceWatch m_presence;
    // What the extension was last told; Unknown until the client answers or cannot be reached.
    State m_state = State::Unknown;
    QString m_proxyHost;
    quint16 m_proxyPort = 0;
    QByteArray m_lastTold;
    bool m_finished = false;
};
