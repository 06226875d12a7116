/*
 * Passes proxy settings on to the announcement server, which it starts on demand. SetFFProxy and
 * DisableFFProxy both go through CheckServer first and return its failure without handing the
 * server anything. Otherwise their result is the server's own answer.
 */
#include "firefox/client/FirefoxProxy.h"

#include "app/Log.h"

const QString FirefoxProxy::UnacknowledgedWarning = QStringLiteral(
    "Firefox runs with the Sarvelo Vezedevu extension, but the extension did not confirm that it follows the "
    "connection. Pages in Firefox may not go through the local proxy: restart Firefox, or see \"sarvelo-cli "
    "firefox status\".");

// The server's warning callback carries no text, so the lambda adds UnacknowledgedWarning before
// it calls warn.
FirefoxProxy::FirefoxProxy(std::function<bool()> extensionInstalled,
                           std::function<bool()> firefoxRunning,
                           std::function<void(const QString&)> warn,
                           QString folder,
                           FirefoxAnnounceServer::Limits limits)
    : m_extensionInstalled(std::move(extensionInstalled))
    , m_server(
          std::move(firefoxRunning), [warn = std::move(warn)] { warn(UnacknowledgedWarning); }, std::move(folder), limits)
{
}

FirefoxProxy::~FirefoxProxy() = default;

bool FirefoxProxy::CheckServer()
{
    // The extension is asked about only while the server is not listening; once it listens,
    // requests go straight through.
    if (m_server.IsListening()) {
        return true;
    }
    if (!m_extensionInstalled()) {
        LogError(QStringLiteral("ProxyFF::CheckServer ff plugin is not isntalled"));
        return false;
    }
    LogInfo(QStringLiteral("ProxyFF::CheckServer server not listening, start it"));
    // A failed start is not remembered, so the next request tries again.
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
    if (!CheckServer()) {
        return false;
    }
    return m_server.DisableFfProxy();
}
