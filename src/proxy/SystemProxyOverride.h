#pragma once

#include "platform/ISystemProxy.h"
#include "proxy/ILocalProxy.h"
#include "proxy/ProxyBackupFile.h"

#include <QString>

#include <optional>

/**
 * Points the system's proxy settings, which the browsers follow, at the local proxy while connected,
 * and gives the user's own settings back afterwards. The backup is kept on disk until it has been given
 * back, so that the next start can repair what a crash left behind.
 */
class SystemProxyOverride final
{
public:
    /**
     * @param workingFolder where the backup is kept while the local proxy is in force
     * @param localProxy the local proxy's address, as the settings name it
     */
    SystemProxyOverride(ISystemProxy& system,
                        const QString& workingFolder,
                        QString localProxy = ILocalProxy::ListenAddress());

    /** @return whether a proxy is enabled for the LAN; false as well when the settings cannot be read */
    bool GetIeProxySettings(bool& enabled, QString& server, QString& bypass);

    /**
     * Enables proxy for connection (empty for the LAN), with "<local>" for an empty bypass, or disables
     * any proxy.
     */
    bool WriteProxyValues(const QString& connection, bool enable, const QString& proxy, const QString& bypass);
    /** Writes value as it is. */
    bool WriteProxyValues(const QString& connection, const SystemProxyValue& value);

    /**
     * Points the LAN, and with setDialup the active dial-up connection, at proxy. With storeOld the
     * settings found are kept for DisableIeProxy unless they are the local proxy already: an earlier
     * backup is then the user's, and stays.
     */
    bool SetIeProxy(const QString& proxy, bool setDialup, bool storeOld);
    /** Gives back the settings kept by SetIeProxy exactly, or a direct connection when none were. */
    bool DisableIeProxy();
    /** Why the last SetIeProxy failed, for the user; empty after a success. */
    QString Failure() const { return m_failure; }

    /** @return whether a proxy is enabled for the LAN, and its server and bypass when it is */
    static bool ReadSystemProxy(ISystemProxy& system, QString& server, QString& bypass);

    /**
     * To run at start before anything else: gives back the settings that a crashed run kept, when the
     * system still points at the local proxy, and forgets them either way.
     * @return false when a backup is left that could not be given back yet
     */
    static bool RestoreAfterCrash(ISystemProxy& system,
                                  const QString& workingFolder,
                                  const QString& localProxy = ILocalProxy::ListenAddress());

    /** The settings that DisableIeProxy gives back; nothing means a direct connection. */
    const std::optional<SystemProxyValue>& Backup() const { return m_old; }
    QString DialupConnection() const { return m_dialup; }

private:
    static bool writeValue(ISystemProxy& system,
                           const QString& connection,
                           const SystemProxyValue& value,
                           const QString& shownProxy);
    static bool pointsAt(const SystemProxyValue& value, const QString& localProxy);
    static SystemProxyValue restoredValue(const std::optional<SystemProxyValue>& old);
    std::optional<SystemProxyValue> readLan();
    bool pointAt(const QString& proxy, bool setDialup, bool storeOld);
    void saveBackup();

    ISystemProxy& m_system;
    const ProxyBackupFile m_backupFile;
    const QString m_localProxy;
    std::optional<SystemProxyValue> m_old;
    QString m_dialup;
    QString m_failure;
    bool m_untouched = false; // the last SetIeProxy wrote nothing
};
