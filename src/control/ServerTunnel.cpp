#include "control/ServerTunnel.h"

ServerTunnel::ServerTunnel(std::unique_ptr<ITunnel> tunnel, Handlers handlers)
    : m_tunnel(std::move(tunnel))
    , m_handlers(std::move(handlers))
{
}

ServerTunnel::~ServerTunnel()
{
    m_tunnel.reset();
}

bool ServerTunnel::Start(const ServerInfo& server,
                         uint16_t localPort,
                         const InternalProxyInfo& internalProxy,
                         bool alternativePort)
{
    const bool wasIdle = IsIdle();
    const bool started = m_tunnel->Start({ this, this }, server, localPort, internalProxy, alternativePort);
    // A tunnel that cannot even start (no usable key) would leave the attempt pending for ever:
    // it fails like any other attempt. A busy tunnel reports its own attempt.
    if (!started && wasIdle) {
        QMetaObject::invokeMethod(
            this, [this] { OnTunnelDown(); }, Qt::QueuedConnection);
    }
    return started;
}

void ServerTunnel::OnTunnelUp(uint16_t localPort, ServerInfo server)
{
    m_handlers.up(*this, localPort, server);
}

void ServerTunnel::OnTunnelDown()
{
    m_handlers.down(*this);
}
