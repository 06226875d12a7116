#pragma once

#include "tunnel/ITunnel.h"

#include <functional>
#include <optional>
#include <vector>

/** A tunnel that does what the test says; Up and Down post as the real one does. */
class FakeTunnel final : public ITunnel
{
public:
    FakeTunnel() = default;
    ~FakeTunnel() override
    {
        if (destroyed) {
            destroyed();
        }
    }
    FakeTunnel(const FakeTunnel&) = delete;
    FakeTunnel& operator=(const FakeTunnel&) = delete;

    bool Start(MessageTarget<ITunnelListener> window,
               const ServerInfo& server,
               uint16_t localPort,
               const InternalProxyInfo&,
               bool alternativePort) override
    {
        if (running || connected || refuseStart) {
            return false;
        }
        m_window = window;
        started.push_back(server);
        lastLocalPort = localPort;
        lastAlternativePort = alternativePort;
        running = true;
        return true;
    }

    bool Stop() override
    {
        ++stopCalls;
        if ((!connected && !running) || failStop) {
            return false;
        }
        connected = false;
        running = false;
        return true;
    }

    void Retire(std::chrono::milliseconds limit) override
    {
        if (connected) {
            retireLimit = limit;
        }
    }

    /** The retirement is over: its connections have finished. */
    void Retired()
    {
        retireLimit.reset();
        connected = false;
    }

    void Join() override { ++joinCalls; }
    bool IsRunning() const override { return running; }
    bool IsConnected() const override { return connected; }

    /** The attempt under way succeeds. */
    void ComeUp()
    {
        running = false;
        connected = true;
        m_window.Post(&ITunnelListener::OnTunnelUp, lastLocalPort, started.back());
    }

    /** The attempt fails, or the established connection drops. */
    void GoDown()
    {
        running = false;
        m_window.Post(&ITunnelListener::OnTunnelDown);
    }

    std::vector<ServerInfo> started;
    uint16_t lastLocalPort = 0;
    bool lastAlternativePort = false;
    std::optional<std::chrono::milliseconds> retireLimit; // retiring, with this limit
    bool running = false;
    bool connected = false;
    bool refuseStart = false;
    bool failStop = false;
    int stopCalls = 0;
    int joinCalls = 0;
    std::function<void()> destroyed;

private:
    MessageTarget<ITunnelListener> m_window;
};
