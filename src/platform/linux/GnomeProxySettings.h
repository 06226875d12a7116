#pragma once

#include "platform/ISystemProxy.h"

#include <QJsonObject>

#include <optional>

struct _GSettingsSchema;

/** GNOME's per-user proxy settings (org.gnome.system.proxy), which GNOME, Chromium and Firefox follow. */
class GnomeProxySettings final
{
public:
    GnomeProxySettings();
    ~GnomeProxySettings();
    GnomeProxySettings(const GnomeProxySettings&) = delete;
    GnomeProxySettings& operator=(const GnomeProxySettings&) = delete;

    /** Without the schema there is nothing to read or write. */
    bool IsAvailable() const { return m_schema != nullptr; }

    SystemProxyValue Read() const;
    /** The user's own values of the keys that Write changes, null where a key holds its default. */
    QJsonObject Snapshot() const;
    /** Gives the keys the values of a Snapshot. */
    bool Restore(const QJsonObject& snapshot);
    /** Changes only the mode, the http and https hosts and ports, and the hosts to bypass. */
    bool Write(const SystemProxyValue& value);
    /** Hands the written keys to the backend so that other processes see them. */
    void Sync();
    /** Why written keys would not reach other programs; empty when they would. */
    QString WriteObstacle() const;

    int LastError() const { return m_lastError; }

private:
    bool apply(const QJsonObject& keys);

    _GSettingsSchema* m_schema = nullptr;
    int m_lastError = 0;
};
