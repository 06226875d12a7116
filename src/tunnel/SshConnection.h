#pragma once

#include "tunnel/ITunnel.h"
#include "tunnel/UniqueFd.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

/** How long each stage of a start may take before the attempt gives up. */
struct TunnelLimits {
    /** To reach the server, shake hands and log in. */
    std::chrono::milliseconds connect { 10000 };
    /** Once logged in, to set up the forwarding. */
    std::chrono::milliseconds forwarding { 10000 };
};

/**
 * The SSH connection to one server and the local port forwarded through it to the server's HTTP
 * proxy, on a thread of its own that makes every libssh call. Reports only by posting to the
 * main window. Start, Stop and Join belong to one controlling thread.
 */
class SshConnection final : public ITunnel
{
public:
    static constexpr uint16_t AlternativeSshPort = 222;

    /**
     * The account key is <workingFolder>/sshhostkeys/public_key, the pinned host keys
     * <workingFolder>/sshhostkeys/<destIp>. alternativeSshPort is where a start with
     * alternativePort connects.
     */
    explicit SshConnection(QString workingFolder,
                           uint16_t alternativeSshPort = AlternativeSshPort,
                           TunnelLimits limits = {});
    /** Stops whatever runs and waits for it, which takes moments at most. */
    ~SshConnection() override;
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    /**
     * Connects to server.destIp (the alternative port when alternativePort, else server.sshPort), through the
     * internal proxy when its type is above 0, and forwards 127.0.0.1:localPort (0: any free
     * port, reported with TunnelUp) to server.remoteIp:server.port. Returns without waiting.
     * @return false, having done nothing, while running or connected, or when the account key
     * is missing or cannot be loaded
     */
    bool Start(MessageTarget<ITunnelListener> window,
               const ServerInfo& server,
               uint16_t localPort,
               const InternalProxyInfo& internalProxy,
               bool alternativePort) override;
    /**
     * Ends an attempt under way (which then reports nothing) or closes the forwarding and the
     * connection; waits for it. @return false when neither was there
     */
    bool Stop() override;
    void Retire(std::chrono::milliseconds limit) override;
    /** Waits while a start is under way. */
    void Join() override;

    bool IsRunning() const override { return m_running.load(); }
    bool IsConnected() const override { return m_connected.load(); }

private:
    struct Job;

    void run(Job& job);
    bool hostKeyMatches(const QString& host, const QByteArray& serverKeyLine) const;
    void setRunning(bool running);
    void wake() const;

    const QString m_workingFolder;
    const uint16_t m_alternativeSshPort;
    const TunnelLimits m_limits;
    const UniqueFd m_wake; // readable: stop the relay, or give up connecting when m_abort is set
    std::mutex m_control;
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_abort { false };
    std::atomic<bool> m_stopWanted { false };
    // Zero while not retiring.
    std::atomic<std::chrono::milliseconds::rep> m_retireLimitMs { 0 };
    bool m_forwardingEnded = false; // under m_stateLock, with the start of a retirement
    std::jthread m_worker;
};
