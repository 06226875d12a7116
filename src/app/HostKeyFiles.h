#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

/**
 * The servers' pinned host keys, one file per server in the key folder. A list of thousands of
 * servers means thousands of files, which take seconds to write: they are written on a thread
 * of their own, so that Store returns at once, and Read waits until every store before it is on
 * disk.
 */
class HostKeyFiles final
{
public:
    /**
     * Writes keys (file name -> content) into folder, before the program ends at the latest; a
     * file that already holds its key is left alone.
     */
    static void Store(const QString& folder, std::map<QString, QString> keys);
    /** At most limit bytes of a host's file once the stores are written; nothing when it has none. */
    static std::optional<QByteArray> Read(const QString& folder, const QString& host, qint64 limit);
    /** Waits until every store is written. */
    static void Flush();
};
