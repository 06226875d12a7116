/*
 * Swaps the system's proxy settings for the local proxy and back. SetIeProxy first asks for an
 * obstacle; pointAt then reads the LAN settings, keeps them in m_old and in the backup file, and
 * writes the new ones. DisableIeProxy writes m_old back and removes the file. RestoreAfterCrash
 * works from the file alone, without an object, so it has to run before a SetIeProxy replaces that
 * file. Writes go through writeValue, and an empty connection name stands for the LAN.
 */
#include "proxy/SystemProxyOverride.h"

#include "app/ControlCharacters.h"
#include "app/Log.h"

SystemProxyOverride::SystemProxyOverride(ISystemProxy& system, const QString& workingFolder, QString localProxy)
    : m_system(system)
    , m_backupFile(workingFolder)
    , m_localProxy(std::move(localProxy))
{
}

bool SystemProxyOverride::GetIeProxySettings(bool& enabled, QString& server, QString& bypass)
{
    enabled = false;
    const auto value = readLan();
    if (!value) {
        return false;
    }
    // Once the read has worked, server and bypass are filled even when the proxy flag is off and
    // the result is false. After a failed read they keep the caller's values.
    enabled = (value->flags & SystemProxyValue::Proxy) != 0;
    server = value->server;
    bypass = value->bypass;
    return enabled;
}

std::optional<SystemProxyValue> SystemProxyOverride::readLan()
{
    auto value = m_system.Read(QString());
    if (!value) {
        LogErrorCode(QStringLiteral("CProxyIe::GetIeProxySettings has failed"), m_system.LastError());
        return std::nullopt;
    }
    LogInfo(QStringLiteral("CProxyIe::GetIeProxySettings proxy retrieved host: ")
            + EscapeControlCharacters(value->server) + QStringLiteral(" override: ")
            + EscapeControlCharacters(value->bypass));
    return value;
}

bool SystemProxyOverride::WriteProxyValues(const QString& connection,
                                           bool enable,
                                           const QString& proxy,
                                           const QString& bypass)
{
    SystemProxyValue value;
    // Without enable, value stays as constructed, which stands for a direct connection; proxy then
    // appears only in the log.
    if (enable) {
        value.flags = SystemProxyValue::Direct | SystemProxyValue::Proxy;
        value.server = proxy;
        value.bypass = bypass.isEmpty() ? QStringLiteral("<local>") : bypass;
    }
    return writeValue(m_system, connection, value, proxy);
}

bool SystemProxyOverride::WriteProxyValues(const QString& connection, const SystemProxyValue& value)
{
    return writeValue(m_system, connection, value, value.server);
}

// Only Write decides the result; a failed notification or refresh is just logged. shownProxy is
// separate from value.server because a disabling call leaves the server unset but still logs the
// name it was given.
bool SystemProxyOverride::writeValue(ISystemProxy& system,
                                     const QString& connection,
                                     const SystemProxyValue& value,
                                     const QString& shownProxy)
{
    if (!system.Write(connection, value)) {
        LogError(QStringLiteral("CProxyIe::WriteProxyValues Setting Ie proxy ") + shownProxy
                 + QStringLiteral(" failed"));
        return false;
    }
    LogSuccess(QStringLiteral("CProxyIe::WriteProxyValues Ie proxy was set to ") + shownProxy);
    // The settings are written; programs that miss the news pick them up later.
    if (!system.NotifySettingsChanged()) {
        LogError(QStringLiteral("CProxyIe::WriteProxyValues setOption INTERNET_OPTION_SETTINGS_CHANGED failed"));
    }
    if (!system.Refresh()) {
        LogError(QStringLiteral("CProxyIe::WriteProxyValues setOption INTERNET_OPTION_REFRESH failed"));
    }
    LogInfo(QStringLiteral("CProxyIe::WriteProxyValues ended"));
    return true;
}

bool SystemProxyOverride::SetIeProxy(const QString& proxy, bool setDialup, bool storeOld)
{
    LogInfo(QStringLiteral("CProxyIe::SetIeProxy(CString Proxy,bool StoreOld) started"));
    // Found out before writing: a write that cannot be committed would look like a success.
    m_failure = m_system.WriteObstacle();
    // Tells DisableIeProxy that there is nothing to undo. It stays false when pointAt fails below,
    // because one of the connections may have been written by then and has to be restored.
    m_untouched = !m_failure.isEmpty();
    if (m_untouched) {
        LogError(QStringLiteral("CProxyIe::SetIeProxy the system proxy could not be set: ")
                 + EscapeControlCharacters(m_failure));
        return false;
    }
    if (!pointAt(proxy, setDialup, storeOld)) {
        m_failure = QStringLiteral("the settings could not be written (%1)").arg(qt_error_string(m_system.LastError()));
        return false;
    }
    return true;
}

bool SystemProxyOverride::pointAt(const QString& proxy, bool setDialup, bool storeOld)
{
    const auto current = readLan();
    const bool enabled = current && (current->flags & SystemProxyValue::Proxy) != 0;
    // Finding the local proxy here means that it was set earlier and not yet taken out. Keeping it
    // as the old value would make DisableIeProxy point the system at the local proxy again.
    const bool ours = current && pointsAt(*current, m_localProxy);
    if (enabled) {
        LogInfo(QStringLiteral("CProxyIe::SetIeProxy proxy info retrieved proxy is enabled"));
        if (storeOld && !ours) {
            LogInfo(QStringLiteral("CProxyIe::SetIeProxy store old proxy"));
        } else {
            LogInfo(QStringLiteral("CProxyIe::SetIeProxy dont backup old proxy"));
        }
    } else {
        LogInfo(QStringLiteral("CProxyIe::SetIeProxy old proxy could not be retrieved or is not set"));
    }
    // Automatic and proxy-less settings are the user's too. Settings that are ours already, or that
    // cannot be read, say nothing about the user's: an earlier backup then stays.
    if (!storeOld) {
        m_old.reset();
    } else if (current && !ours) {
        // If the user had a:1 and the local proxy is b:2, the first call keeps a:1. A second call
        // with no DisableIeProxy in between finds b:2, skips this line, and a:1 is still what will
        // be restored.
        m_old = current;
    }
    // On disk before the settings change, so that no crash can come between.
    saveBackup();

    bool result = WriteProxyValues(QString(), true, proxy, QString());
    if (!setDialup) {
        return result;
    }
    const auto active = m_system.ActiveConnection();
    // With no active connection to look at, the result of the LAN write stands alone.
    if (!active) {
        return result;
    }
    LogInfo(QStringLiteral("CProxyIe::SetIeProxy Active connection:") + active->first);
    if (active->second) {
        LogInfo(QStringLiteral("CProxyIe::SetIeProxy Active connection is LAN"));
    } else {
        LogInfo(QStringLiteral("CProxyIe::SetIeProxy Active connection is NOT LAN"));
        m_dialup = active->first;
        // Saved a second time, now with the connection's name and before its settings change, so
        // that RestoreAfterCrash knows to reset this connection too.
        saveBackup();
        // The dial-up connection is written even if the LAN write failed; one failure is enough to
        // make the result false.
        result &= WriteProxyValues(m_dialup, true, proxy, QString());
    }
    return result;
}

bool SystemProxyOverride::DisableIeProxy()
{
    LogInfo(QStringLiteral("CProxyIe::DisableIeProxy started"));
    // Nothing was written, so the user's own settings are still there: writing "back" would replace them.
    if (m_untouched) {
        m_untouched = false;
        LogInfo(QStringLiteral("CProxyIe::DisableIeProxy ended"));
        return true;
    }
    // The same value goes to the LAN and to the dial-up connection, as only the LAN's settings
    // were kept. An empty m_old gives a direct connection.
    const SystemProxyValue value = restoredValue(m_old);
    const bool lan = WriteProxyValues(QString(), value);
    bool result = lan;
    if (!m_dialup.isEmpty()) {
        result &= WriteProxyValues(m_dialup, value);
        m_dialup.clear();
    }
    // A backup that did not get back to the LAN stays for the next try, or for the next start.
    if (lan) {
        m_old.reset();
        if (!m_backupFile.Remove()) {
            LogError(QStringLiteral("CProxyIe::DisableIeProxy could not remove ") + m_backupFile.Path());
        }
    }
    LogInfo(QStringLiteral("CProxyIe::DisableIeProxy ended"));
    return result;
}

// Needs no object and, unlike GetIeProxySettings, leaves server and bypass alone unless a proxy is
// enabled.
bool SystemProxyOverride::ReadSystemProxy(ISystemProxy& system, QString& server, QString& bypass)
{
    const auto value = system.Read(QString());
    if (!value) {
        LogError(QStringLiteral("ProxySettings for IE, from regisry couldn't be loaded, key couldn't not be opened"));
        return false;
    }
    if ((value->flags & SystemProxyValue::Proxy) == 0) {
        LogInfo(QStringLiteral("ProxyEnable for IE, from regisry is not set or  couldn't be loaded"));
        return false;
    }
    server = value->server;
    bypass = value->bypass;
    LogInfo(QStringLiteral("ProxySettings for IE from registry is \n") + EscapeControlCharacters(server));
    return true;
}

// Settles the cases in order: no file is a success, an unusable file is dropped, and settings that
// cannot be read keep the file for a later start. Only then is it decided whether the backup is
// written back or has been overtaken. The file is removed after the writes, so a crash during them
// still leaves it on disk.
bool SystemProxyOverride::RestoreAfterCrash(ISystemProxy& system,
                                            const QString& workingFolder,
                                            const QString& localProxy)
{
    const ProxyBackupFile file(workingFolder);
    if (!file.Exists()) {
        return true;
    }
    const auto backup = file.Load();
    if (!backup) {
        LogError(QStringLiteral("CProxyIe::RestoreAfterCrash ") + file.Path()
                 + QStringLiteral(" is no proxy backup and is dropped"));
        return file.Remove();
    }
    const auto current = system.Read(QString());
    if (!current) {
        LogErrorCode(QStringLiteral("CProxyIe::RestoreAfterCrash the proxy settings could not be read"),
                     system.LastError());
        return false;
    }
    // With a backup of a:1 and a local proxy of b:2, current settings of c:3 were chosen after the
    // crash: they stay, and a:1 is forgotten.
    if (!pointsAt(*current, localProxy)) {
        // Someone has set them since: theirs win.
        LogInfo(QStringLiteral("CProxyIe::RestoreAfterCrash the proxy settings no longer point at the local "
                               "proxy, the backup of before the crash is dropped"));
        return file.Remove();
    }
    const SystemProxyValue value = restoredValue(backup->old);
    bool result = writeValue(system, QString(), value, value.server);
    if (!backup->dialup.isEmpty()) {
        result &= writeValue(system, backup->dialup, value, value.server);
    }
    if (!result) {
        LogError(QStringLiteral("CProxyIe::RestoreAfterCrash the proxy settings of before the crash could not be "
                                "restored"));
        // The file is kept on purpose: after a failed LAN write the settings still name the local
        // proxy, so the next start can try again.
        return false;
    }
    LogInfo(QStringLiteral("CProxyIe::RestoreAfterCrash restored the proxy settings of before the crash"));
    return file.Remove();
}

bool SystemProxyOverride::pointsAt(const SystemProxyValue& value, const QString& localProxy)
{
    // A server name left behind with the proxy flag off does not count. The match is exact, case
    // included, so localProxy must be spelled just as the proxy given to SetIeProxy.
    return (value.flags & SystemProxyValue::Proxy) != 0 && value.server == localProxy;
}

SystemProxyValue SystemProxyOverride::restoredValue(const std::optional<SystemProxyValue>& old)
{
    return old.value_or(SystemProxyValue {});
}

// Stores m_old and m_dialup as they stand now, so callers update these first. A failure is only
// logged and does not stop the change of settings: DisableIeProxy restores from memory and does
// not need the file.
void SystemProxyOverride::saveBackup()
{
    if (!m_backupFile.Save({ m_old, m_dialup })) {
        LogError(QStringLiteral("CProxyIe::SetIeProxy the proxy backup could not be saved to ") + m_backupFile.Path());
    }
}
