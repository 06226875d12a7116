#pragma once

#include "platform/ISystemProxy.h"

#include <QString>

#include <optional>

/**
 * What the system's proxy settings are to get back when the local proxy is taken out of them, kept
 * on disk while the local proxy is in force so that a crashed run can still give it back.
 */
class ProxyBackupFile final
{
public:
    struct Backup {
        /** Without one the settings go back to a direct connection. */
        std::optional<SystemProxyValue> old;
        /** The dial-up connection that was pointed at the local proxy as well; empty when none. */
        QString dialup;
        bool operator==(const Backup&) const = default;
    };

    static constexpr const char* FileName = "proxy-backup.json";

    explicit ProxyBackupFile(const QString& workingFolder);

    QString Path() const { return m_path; }
    bool Exists() const;
    /** Replaces the file at once: a crash in between leaves the old or the new one, never a part. */
    bool Save(const Backup& backup) const;
    /** @return nothing when the file is missing or not a backup */
    std::optional<Backup> Load() const;
    /** @return true when the file is gone */
    bool Remove() const;

private:
    QString m_path;
};
