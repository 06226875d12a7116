/*
 * Keeps one proxy backup as a JSON object in the working folder. Save and Load mirror each other:
 * the old settings are written only when there are some, and a separate boolean records which case
 * it was. That boolean lets Load tell a backup without old settings from a file that is no backup.
 */
#include "proxy/ProxyBackupFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Save and Load share these keys across runs: after a renaming, a file left by a crashed run would
// be rejected or lose a value.
const QString StoredKey = QStringLiteral("stored");
const QString FlagsKey = QStringLiteral("flags");
const QString ServerKey = QStringLiteral("server");
const QString BypassKey = QStringLiteral("bypass");
const QString NativeKey = QStringLiteral("native");
const QString DialupKey = QStringLiteral("dialup");

} // namespace

ProxyBackupFile::ProxyBackupFile(const QString& workingFolder)
    : m_path(QDir(workingFolder).filePath(QString::fromLatin1(FileName)))
{
}

bool ProxyBackupFile::Exists() const
{
    return QFileInfo::exists(m_path);
}

bool ProxyBackupFile::Save(const Backup& backup) const
{
    QJsonObject json { { StoredKey, backup.old.has_value() }, { DialupKey, backup.dialup } };
    if (backup.old) {
        json.insert(FlagsKey, static_cast<qint64>(backup.old->flags));
        json.insert(ServerKey, backup.old->server);
        json.insert(BypassKey, backup.old->bypass);
        json.insert(NativeKey, backup.old->native);
    }
    QSaveFile file(m_path);
    // Stops at the first failure; without commit() the previous file stays in place.
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(json).toJson()) >= 0 && file.commit();
}

std::optional<ProxyBackupFile::Backup> ProxyBackupFile::Load() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject json = document.object();
    if (!document.isObject() || !json.value(StoredKey).isBool()) {
        return std::nullopt;
    }
    Backup backup;
    backup.dialup = json.value(DialupKey).toString();
    if (json.value(StoredKey).toBool()) {
        // A missing or non-integer number becomes -1 and is rejected below, as is 4294967296,
        // which would be cut to 0 by the cast to 32 bits. Missing strings merely read as empty.
        const qint64 flags = json.value(FlagsKey).toInteger(-1);
        if (flags < 0 || flags > 0xFFFFFFFF) {
            return std::nullopt;
        }
        backup.old = SystemProxyValue { static_cast<uint32_t>(flags),
                                        json.value(ServerKey).toString(),
                                        json.value(BypassKey).toString(),
                                        json.value(NativeKey).toString() };
    }
    return backup;
}

bool ProxyBackupFile::Remove() const
{
    // A file that was not there counts as removed.
    return !Exists() || QFile::remove(m_path);
}
