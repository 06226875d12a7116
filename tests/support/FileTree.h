/*
 * Walks a folder recursively and turns each entry into one line of text, so that two snapshots can
 * be compared with a plain vector comparison.
 */
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

/**
 * Every entry below a folder with its kind, mode and content (or link target), sorted, to compare
 * a tree before and after. The entries skip names, and everything below them, are left out.
 */
inline std::vector<std::string> FileTree(const QString& root, const QStringList& skip = {})
{
    std::vector<std::string> entries;
    /* Hidden and System bring in dot files and dangling links; without FollowSymlinks, a link to a
       folder is listed but not entered. */
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        /* The added slash limits the match to whole path components: skipping "run" drops "run"
           and "run/a" but keeps "runtime". */
        if (std::any_of(skip.begin(), skip.end(), [&](const QString& s) {
                return relative == s || relative.startsWith(s + QLatin1Char('/'));
            })) {
            continue;
        }
        struct stat status {
        };
        /* lstat describes a link itself, where stat would report its target and the link branch
           would never be taken. */
        lstat(QFile::encodeName(path).constData(), &status);
        /* Drops the file type bits: 0100600 becomes "600". */
        const QString mode = QString::number(status.st_mode & 07777, 8);
        QString line;
        if (S_ISLNK(status.st_mode)) {
            line = QStringLiteral("link %1 -> %2").arg(relative, QFile::symLinkTarget(path));
        } else if (S_ISDIR(status.st_mode)) {
            line = QStringLiteral("dir %1 %2").arg(relative, mode);
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            line = QStringLiteral("file %1 %2 %3")
                       .arg(relative,
                            mode,
                            QString::fromLatin1(
                                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex()));
        }
        entries.push_back(line.toStdString());
    }
    /* Directory order is unspecified, so unsorted lists of equal trees could differ. */
    std::sort(entries.begin(), entries.end());
    return entries;
}
