/*
 * Removes a tree depth first: removeItem calls itself for each entry and then deletes the emptied
 * folder, while MayDelete decides about files that are not links. Outcomes travel up as 0, an
 * errno or Cancelled, and the first one that is not 0 stops the walk. Remove turns that into the
 * result and the error fields.
 */
#include "app/DirectoryRemover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// errno values are positive, so -1 cannot be mistaken for one.
constexpr int Cancelled = -1;

} // namespace

DirectoryRemover::DirectoryRemover(Question askAboutReadOnly)
    : m_ask(std::move(askAboutReadOnly))
{
}

bool DirectoryRemover::Remove(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    const int error = removeItem(path);
    if (error == 0) {
        return true;
    }
    m_errorCode = error == Cancelled ? 0 : error;
    m_errorText = error == Cancelled ? QStringLiteral("Cancelled") : QString::fromLocal8Bit(std::strerror(error));
    return error == Cancelled;
}

int DirectoryRemover::removeItem(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    // lstat describes a link itself, so a link to a folder is unlinked below and its target is not
    // entered.
    if (lstat(native.constData(), &status) != 0) {
        return errno;
    }
    if (!S_ISDIR(status.st_mode)) {
        if (!S_ISLNK(status.st_mode) && !MayDelete(path)) {
            // Cancel must be told apart from a refusal: it unwinds the whole walk, whereas a kept
            // file returns 0 so that its siblings are still removed.
            if (m_cancelled) {
                return Cancelled;
            }
            m_aborted = true;
            return 0;
        }
        return unlink(native.constData()) == 0 ? 0 : errno;
    }
    // Hidden and System bring in dot files and broken links; an entry left out here would make
    // rmdir fail on a folder that is not empty.
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (const int error = removeItem(entry.filePath())) {
            return error;
        }
    }
    // A folder that still holds a file the user chose to keep is no failure.
    if (rmdir(native.constData()) != 0 && !m_aborted) {
        return errno;
    }
    return 0;
}

bool DirectoryRemover::MayDelete(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists()) {
        return false;
    }
    if (info.permissions() & QFileDevice::WriteOwner) {
        return true;
    }
    const auto makeWritable = [&] {
        // setPermissions replaces the whole set, so the existing bits are passed along.
        return QFile::setPermissions(file, info.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    };
    if (!m_ask) {
        return makeWritable();
    }
    switch (m_ask(info.fileName())) {
    case Answer::Yes:
        return makeWritable();
    case Answer::No:
        return false;
    case Answer::Cancel:
        m_aborted = true;
        m_cancelled = true;
        return false;
    }
    return false;
}
