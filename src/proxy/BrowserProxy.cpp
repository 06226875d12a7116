/*
 * Passes proxy requests on to the system settings and to Firefox. SetProxy and DisableProxy go
 * through the requested targets independently, log what fails and succeed only if no requested
 * target failed. RestoreAfterCrash and GetSystemProxy work on the same system proxy object through
 * static functions of SystemProxyOverride.
 */
#include "proxy/BrowserProxy.h"

#include "app/Log.h"

#include <QStringList>

// m_ie is built from *m_system, so m_system must stay declared before it: members are initialised
// in the order of their declaration, not of this list.
BrowserProxy::BrowserProxy(std::unique_ptr<ISystemProxy> system,
                           const QString& workingFolder,
                           std::unique_ptr<IFirefoxTarget> firefox,
                           const QString& localProxy)
    : m_system(std::move(system))
    , m_workingFolder(workingFolder)
    , m_localProxy(localProxy)
    , m_ie(*m_system, workingFolder, localProxy)
    , m_firefox(std::move(firefox))
{
}

bool BrowserProxy::SetProxy(bool systemProxy, bool firefox, bool dialup, const QString& host, const QString& port)
{
    QStringList failures;
    if (systemProxy && !m_ie.SetIeProxy(host + QLatin1Char(':') + port, dialup, true)) {
        LogError(QStringLiteral("CProxySettings::SetProxy setting proxy ie failed"));
        failures << QStringLiteral("the system proxy could not be set: ") + m_ie.Failure();
    }
    if (firefox && !m_firefox->SetFFProxy(host, port)) {
        LogError(QStringLiteral("CProxySettings::SetProxy setting proxy ff failed"));
        failures << QStringLiteral("Firefox could not be pointed at the local proxy");
    }
    // Written on each call, so a success clears the text of an earlier failure. DisableProxy
    // leaves it as it is.
    m_failure = failures.join(QStringLiteral("; "));
    return failures.isEmpty();
}

bool BrowserProxy::DisableProxy(bool systemProxy, bool firefox)
{
    bool result = true;
    if (systemProxy && !m_ie.DisableIeProxy()) {
        LogError(QStringLiteral("CProxySettings::DisableProxy taking the proxy back from the system settings failed"));
        result = false;
    }
    if (firefox && !m_firefox->DisableFFProxy()) {
        LogError(QStringLiteral("CProxySettings::DisableProxy taking the proxy back from Firefox failed"));
        result = false;
    }
    return result;
}

bool BrowserProxy::RestoreAfterCrash()
{
    // Hands over the same folder and local proxy address that m_ie was built with.
    return SystemProxyOverride::RestoreAfterCrash(*m_system, m_workingFolder, m_localProxy);
}

bool BrowserProxy::GetSystemProxy(QString& server)
{
    QString bypass;
    return SystemProxyOverride::ReadSystemProxy(*m_system, server, bypass);
}
