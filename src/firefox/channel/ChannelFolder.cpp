/*
 * Picks the folder for the channel and checks that it belongs to this user alone. Path reads the
 * environment and leaves the choice to PathIn, which works from its arguments and the home folder.
 * MakePrivate creates the folder or tightens its mode, then lets IsPrivate give the verdict, so
 * both apply the same rules. Failures come back as false with a sentence in error.
 */
#include "firefox/channel/ChannelFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString mode(mode_t bits)
{
    // Drops the file type bits and writes the rest in octal with at least three digits: 0755 gives
    // "0755", and a sticky 1777 gives "01777".
    return QStringLiteral("0%1").arg(bits & 07777, 3, 8, QLatin1Char('0'));
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString absoluteOrEmpty(const QString& path)
{
    // XDG base directories are absolute: a relative value is ignored.
    return QDir::isAbsolutePath(path) ? path : QString();
}

} // namespace

QString ChannelFolder::Path()
{
    return PathIn(absoluteOrEmpty(qEnvironmentVariable("XDG_RUNTIME_DIR")),
                  absoluteOrEmpty(qEnvironmentVariable("XDG_DATA_HOME")));
}

QString ChannelFolder::PathIn(const QString& runtimeFolder, const QString& dataHome)
{
    if (!runtimeFolder.isEmpty()) {
        return runtimeFolder + QStringLiteral("/sarvelo-vezedevu-firefox");
    }
    // Never a shared folder such as /tmp, where another user could make it first.
    const QString data = dataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : dataHome;
    return data + QStringLiteral("/sarvelo-vezedevu/runtime/firefox");
}

QString ChannelFolder::ClientSocket(const QString& folder)
{
    return folder + QStringLiteral("/client");
}

bool ChannelFolder::IsPrivate(const QString& folder, QString& error)
{
    struct stat status;
    // lstat looks at a link itself, so a link to a folder fails the next check instead of passing
    // for its target.
    if (lstat(QFile::encodeName(folder).constData(), &status) != 0) {
        error = QStringLiteral("The folder %1 cannot be read: %2").arg(folder, systemError(errno));
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    if (status.st_uid != geteuid()) {
        error = QStringLiteral("The folder %1 belongs to another user").arg(folder);
        return false;
    }
    // Tests the bits for group and others: 0750 leaves 050 and is refused.
    if ((status.st_mode & 077) != 0) {
        error = QStringLiteral("The folder %1 has mode %2; it must be 0700").arg(folder, mode(status.st_mode));
        return false;
    }
    return true;
}

bool ChannelFolder::MakePrivate(const QString& folder, QString& error)
{
    const QByteArray native = QFile::encodeName(folder);
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) {
        error = QStringLiteral("The folder %1 cannot be made").arg(parent);
        return false;
    }
    // The folder has its narrow mode from the moment it exists. EEXIST is no failure, as whatever
    // is there already is examined below.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("The folder %1 cannot be made: %2").arg(folder, systemError(errno));
        return false;
    }
    struct stat status;
    // The mode is changed only on a real folder of this user, for example from 0755 to 0700. In
    // the other cases IsPrivate finds the reason and words the error.
    if (lstat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid()
        && (status.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0) {
        error = QStringLiteral("The folder %1 cannot be closed to other users: %2").arg(folder, systemError(errno));
        return false;
    }
    return IsPrivate(folder, error);
}
