#pragma once

#include "platform/ISystemProxy.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

/**
 * KDE's per-user proxy settings: the [Proxy Settings] group of kioslaverc, which KDE and Chromium on
 * KDE follow. Only the keys it changes are touched; every other line of the file stays as it is.
 */
class KdeProxySettings final
{
public:
    /** @param desktopIsKde whether the desktop in use is KDE, which then reads the file even before it exists */
    KdeProxySettings(QString file, bool desktopIsKde);

    /** The file that Chromium reads, which is under $HOME/.config whatever $XDG_CONFIG_HOME says. */
    static QString DefaultFile();
    /** Whether $XDG_CURRENT_DESKTOP names KDE. */
    static bool DesktopIsKde();

    /** Whether anyone reads the file: on a KDE desktop, or when the file exists. */
    bool IsApplicable() const;
    bool IsDesktop() const { return m_desktopIsKde; }
    QString File() const { return m_file; }

    /** @return nothing when the file exists but cannot be read */
    std::optional<SystemProxyValue> Read();
    /** The lines of the keys that Write changes as they are, null where a key is missing. */
    std::optional<QJsonObject> Snapshot();
    /** Puts back the lines of a Snapshot, and removes what Write added that was not there before. */
    bool Restore(const QJsonObject& snapshot);
    bool Write(const SystemProxyValue& value);

    int LastError() const { return m_lastError; }

private:
    struct Content {
        bool exists = false;
        QStringList lines;
        bool finalNewline = true;
    };

    std::optional<Content> load();
    bool save(const Content& content);
    /** Sets every key of lines (full lines, null to remove) within the group. */
    static void setLines(Content& content, const QJsonObject& lines);
    static void dropEmptyGroup(Content& content);
    static std::optional<QString> valueOf(const Content& content, const QString& key);

    const QString m_file;
    const bool m_desktopIsKde;
    int m_lastError = 0;
};
