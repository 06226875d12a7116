#pragma once

#include "platform/ISystemProxy.h"

#include "platform/linux/GnomeProxySettings.h"
#include "platform/linux/KdeProxySettings.h"

/**
 * The per-user proxy settings of the Linux desktops: GNOME's GSettings when their schema is installed,
 * and KDE's kioslaverc on a KDE desktop or when the file exists. Both are written; the desktop in use
 * is the one read. There are no dial-up connections: the LAN is always the active one.
 */
class LinuxSystemProxy final : public ISystemProxy
{
public:
    /** Takes the desktop from $XDG_CURRENT_DESKTOP and kioslaverc from $HOME. */
    LinuxSystemProxy();

    /** The native state keeps both desktops' own keys, so that a Write of it gives back each exactly. */
    std::optional<SystemProxyValue> Read(const QString& connection) override;
    bool Write(const QString& connection, const SystemProxyValue& value) override;
    /** GSettings that cannot commit (dconf without a session bus, or a backend of this process only). */
    QString WriteObstacle() override;
    bool NotifySettingsChanged() override;
    bool Refresh() override;
    std::optional<std::pair<QString, bool>> ActiveConnection() override;
    /** An errno value. */
    int LastError() const override { return m_lastError; }

private:
    GnomeProxySettings m_gnome;
    KdeProxySettings m_kde;
    int m_lastError = 0;
};
