#pragma once

#include "platform/ISystemProxy.h"
#include "proxy/IBrowserProxy.h"
#include "proxy/IFirefoxTarget.h"
#include "proxy/SystemProxyOverride.h"

#include <QString>

#include <memory>

/** The browsers' proxy settings: the system's, which most browsers follow, and Firefox's own. */
class BrowserProxy final : public IBrowserProxy
{
public:
    /**
     * @param workingFolder where the system settings' backup is kept while the local proxy is in force
     * @param localProxy the local proxy's address, which the settings name while they are ours
     */
    BrowserProxy(std::unique_ptr<ISystemProxy> system,
                 const QString& workingFolder,
                 std::unique_ptr<IFirefoxTarget> firefox,
                 const QString& localProxy = ILocalProxy::ListenAddress());

    /** Tries every enabled target, whatever the first one gave. */
    bool SetProxy(bool systemProxy, bool firefox, bool dialup, const QString& host, const QString& port) override;
    QString Failure() const override { return m_failure; }
    bool DisableProxy(bool systemProxy, bool firefox) override;
    bool GetSystemProxy(QString& server) override;

    /** See SystemProxyOverride::RestoreAfterCrash; to run at start before anything else. */
    bool RestoreAfterCrash();

    SystemProxyOverride& SystemTarget() { return m_ie; }

private:
    std::unique_ptr<ISystemProxy> m_system;
    const QString m_workingFolder;
    const QString m_localProxy;
    SystemProxyOverride m_ie;
    std::unique_ptr<IFirefoxTarget> m_firefox;
    QString m_failure;
};
