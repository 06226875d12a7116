#pragma once

#include "tunnel/ITunnel.h"

#include <QObject>

#include <functional>
#include <memory>

/**
 * One tunnel with a mailbox of its own. During a change of server two tunnels run, and older
 * ones let their connections finish: each report says which tunnel it comes from, and the
 * reports of a tunnel that is gone are dropped with its mailbox.
 */
class ServerTunnel final : public QObject, private ITunnelListener
{
public:
    struct Handlers {
        std::function<void(ServerTunnel& from, uint16_t localPort, const ServerInfo& server)> up;
        std::function<void(ServerTunnel& from)> down;
    };

    ServerTunnel(std::unique_ptr<ITunnel> tunnel, Handlers handlers);
    /** Ends the tunnel and waits for it first, so that nothing reports into a mailbox that is gone. */
    ~ServerTunnel() override;
    ServerTunnel(const ServerTunnel&) = delete;
    ServerTunnel& operator=(const ServerTunnel&) = delete;

    /** As ITunnel::Start, reporting to this tunnel's handlers; one that cannot start reports down. */
    bool
    Start(const ServerInfo& server, uint16_t localPort, const InternalProxyInfo& internalProxy, bool alternativePort);
    ITunnel& Tunnel() { return *m_tunnel; }
    const ITunnel& Tunnel() const { return *m_tunnel; }
    /** Neither connecting nor connected: nothing of it runs any more. */
    bool IsIdle() const { return !m_tunnel->IsRunning() && !m_tunnel->IsConnected(); }

private:
    void OnTunnelUp(uint16_t localPort, ServerInfo server) override;
    void OnTunnelDown() override;

    std::unique_ptr<ITunnel> m_tunnel;
    const Handlers m_handlers;
};
