#pragma once

#include <QDir>
#include <QString>

/**
 * The folder of keys in the working folder: the account's key as downloaded and converted, and
 * one pinned host-key file per server, named by the server's address.
 */
struct KeyFolder {
    static constexpr const char16_t* Name = u"sshhostkeys";
    static constexpr const char16_t* AccountPpk = u"puser.ppk";
    static constexpr const char16_t* AccountKey = u"public_key";

    /** The folder below the working folder. */
    static QString Path(const QString& workingFolder) { return QDir(workingFolder).filePath(QString::fromUtf16(Name)); }
    /** A file in the folder below the working folder. */
    static QString FilePath(const QString& workingFolder, const QString& fileName)
    {
        // Not QDir::filePath: it takes a name that starts with ':', such as "::1", for a resource path.
        return Path(workingFolder) + QLatin1Char('/') + fileName;
    }

    /** Whether a server's host-key file may bear this name: never one of the account's key files. */
    static bool IsHostKeyFileName(const QString& name)
    {
        // Case-insensitive, as file systems elsewhere compare names.
        return name.compare(QString::fromUtf16(AccountPpk), Qt::CaseInsensitive) != 0
               && name.compare(QString::fromUtf16(AccountKey), Qt::CaseInsensitive) != 0;
    }
};
