#pragma once

#include "firefox/channel/MessageFrames.h"

#include <QByteArray>
#include <QLocalServer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QLocalSocket;

/**
 * Where the Firefox extension's hosts announce themselves, and the proxy state they are told then
 * and on every change. The hosts connect to the client's socket in the channel folder, which only
 * this user may enter; a peer of another user is closed all the same. Each host keeps its
 * connection, says "SvoFFextStart", gets "SvoServerOK" and the state, and acknowledges every
 * command once it has told its extension. Lives on the thread that made it and works from that
 * thread's event loop; nothing here waits.
 */
class FirefoxAnnounceServer final
{
public:
    struct Limits {
        /** How long a new connection has to say its hello. */
        std::chrono::milliseconds hello { 2000 };
        /** How long a running Firefox's hosts have to acknowledge the state: a Firefox just started needs a few seconds
         * to start its host. */
        std::chrono::milliseconds acknowledgement { 10000 };
    };

    /**
     * @param firefoxRunning whether Firefox runs, so that a command could be heard at all
     * @param unacknowledged called when Firefox runs but no host acknowledged the state in time;
     *        once, until a host acknowledges again
     * @param folder the channel folder
     */
    FirefoxAnnounceServer(std::function<bool()> firefoxRunning,
                          std::function<void()> unacknowledged,
                          QString folder,
                          Limits limits);
    ~FirefoxAnnounceServer();
    FirefoxAnnounceServer(const FirefoxAnnounceServer&) = delete;
    FirefoxAnnounceServer& operator=(const FirefoxAnnounceServer&) = delete;

    /** Listens on the client's socket, unless another client of this user already does. */
    bool StartListening();
    /** Stops listening and drops every host. */
    void StopListening();
    bool IsListening() const { return m_listening; }

    /**
     * Remembers host and port as the state to replay, then tells every host.
     * @return whether at least one host was told
     */
    bool SetFfProxy(const QString& host, const QString& port);
    /** Remembers "no proxy", then tells every host. */
    bool DisableFfProxy();

    /** The hosts that have announced themselves and are still connected. */
    int AnnouncedHosts() const;
    /** Whether a connected host has said that its extension has the current state. */
    bool IsAcknowledged() const;

private:
    struct Host;

    void onServerAccept();
    void onServerReceive(Host& host);
    void answerHello(Host& host);
    void takeWord(Host& host, const QByteArray& message);
    void drop(Host& host);
    bool sendState();
    bool send(Host& host);
    void checkAcknowledged();

    const std::function<bool()> m_firefoxRunning;
    const std::function<void()> m_unacknowledged;
    const QString m_folder;
    const Limits m_limits;
    QLocalServer m_server;
    std::vector<std::unique_ptr<Host>> m_hosts;
    QTimer m_acknowledgementDeadline;
    // The command the hosts are told: "SvoCommand:" and the remembered host and port, or no proxy.
    QByteArray m_command;
    bool m_warned = false;
    bool m_listening = false;
};
