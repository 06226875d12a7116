/*
 * Sets or clears Firefox's proxy through a server that starts listening at the first request, not
 * at construction. Both requests go through CheckServer first and return false, forwarding
 * nothing, when it cannot get the server listening.
 */
#include "proxy/FirefoxProxy.h"

#include "app/Log.h"

FirefoxProxy::FirefoxProxy(std::function<bool()> extensionInstalled,
                           std::function<bool()> firefoxRunning,
                           FirefoxChannelPorts ports)
    : m_extensionInstalled(std::move(extensionInstalled))
    , m_server(std::move(firefoxRunning), ports)
{
}

FirefoxProxy::~FirefoxProxy()
{
    if (m_server.IsListening()) {
        m_server.StopListening();
    }
}

bool FirefoxProxy::CheckServer()
{
    // Once the server listens, the extension is no longer asked about; until then each call asks
    // anew, so one installed later is noticed.
    if (m_server.IsListening()) {
        return true;
    }
    if (!m_extensionInstalled()) {
        LogError(QStringLiteral("ProxyFF::CheckServer ff plugin is not isntalled"));
        return false;
    }
    LogInfo(QStringLiteral("ProxyFF::CheckServer server not listening, start it"));
    if (!m_server.StartListening()) {
        LogError(QStringLiteral("ProxyFF::CheckServer starting listening server failed"));
        return false;
    }
    return true;
}

bool FirefoxProxy::SetFFProxy(const QString& host, const QString& port)
{
    LogInfo(QStringLiteral("ProxyFF::SetFFProxy host %1 port %2").arg(host, port));
    if (!CheckServer()) {
        return false;
    }
    return m_server.SetFfProxy(host, port);
}

bool FirefoxProxy::DisableFFProxy()
{
    LogInfo(QStringLiteral("ProxyFF::DisableFFProxy"));
    // Disabling may itself start the server, so with none listening and no extension installed it
    // returns false, even if no proxy was ever set.
    if (!CheckServer()) {
        return false;
    }
    return m_server.DisableFfProxy();
}
