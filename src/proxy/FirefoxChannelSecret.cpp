/*
 * Keeps the channel's shared secret in a file of the user's configuration folder and compares
 * presented texts with it. LoadOrCreate closes the folder to others, writes a random secret if
 * there is no file, and then relies on Load, which checks folder, owner, type, mode and content
 * before it returns anything. Failures give an empty result and a reason in error; the overloads
 * without parameters use Path() and drop that reason.
 */
#include "proxy/FirefoxChannelSecret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each byte becomes two hexadecimal digits.
constexpr int RandomBytes = FirefoxChannelSecret::Length / 2;

QString mode(mode_t bits)
{
    // The mask drops the file type: 0100644 is shown as "0644".
    return QStringLiteral("0%1").arg(bits & 07777, 3, 8, QLatin1Char('0'));
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool isLowercaseHex(const QByteArray& text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Only its user may enter the folder: otherwise another user could swap the file.
bool folderIsPrivate(const QString& folder, QString& error)
{
    struct stat status;
    // lstat does not follow links, so a symbolic link to a folder fails the folder test below.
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
    // Any bit for group or others refuses it: 0750 leaves 050, while 0700 leaves 0.
    if ((status.st_mode & 077) != 0) {
        error = QStringLiteral("The folder %1 has mode %2; it must be 0700").arg(folder, mode(status.st_mode));
        return false;
    }
    return true;
}

// A folder of ours that others may enter (the settings store makes it with the usual mode) is
// closed to them; a folder of someone else is left alone and refused.
bool makePrivateFolder(const QString& folder, QString& error)
{
    const QByteArray native = QFile::encodeName(folder);
    // Makes the parents only. The last folder is left to mkdir, which gives it mode 0700 from the
    // start, so it is never open to others in between.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())) {
        error = QStringLiteral("The folder %1 cannot be made").arg(QFileInfo(folder).absolutePath());
        return false;
    }
    // Something already there is no error yet; what it is gets judged below.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("The folder %1 cannot be made: %2").arg(folder, systemError(errno));
        return false;
    }
    struct stat status;
    if (lstat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid()
        && (status.st_mode & 0777) != 0700) {
        if (chmod(native.constData(), 0700) != 0) {
            error = QStringLiteral("The folder %1 cannot be closed to other users: %2").arg(folder, systemError(errno));
            return false;
        }
    }
    // Has the last word: a link, a plain file or another user's folder got past the steps above
    // unchanged and is refused here.
    return folderIsPrivate(folder, error);
}

// 0 when written; else the errno.
int writeNewFile(const QString& path, const QByteArray& content)
{
    // A file that appears complete or not at all: a reader never sees half a secret.
    QByteArray temporary = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    // Fills in the X's in place. The temporary file lies beside the final one because link() works
    // only within one file system.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    // A short write need not set errno; EIO then keeps the result non-zero, so that an incomplete
    // file is not linked. The fsync puts the content on disk before the name appears.
    if (fchmod(fd, 0600) != 0 || write(fd, content.constData(), content.size()) != content.size() || fsync(fd) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    // link() never replaces: of two programs making it at once, one makes it and both read it.
    if (error == 0 && link(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        error = errno;
    }
    // Removes just the temporary name; after a successful link the content lives on under path.
    unlink(temporary.constData());
    return error;
}

} // namespace

QString FirefoxChannelSecret::PathIn(const QString& configHome)
{
    return configHome + QStringLiteral("/sarvelo-vezedevu/firefox-channel.secret");
}

QString FirefoxChannelSecret::Path()
{
    // XDG base directories are absolute: a relative value is ignored.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    return PathIn(QDir::isAbsolutePath(configHome) ? configHome : QDir::homePath() + QStringLiteral("/.config"));
}

std::optional<QByteArray> FirefoxChannelSecret::Load(const QString& path, QString& error)
{
    if (!folderIsPrivate(QFileInfo(path).absolutePath(), error)) {
        return std::nullopt;
    }
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
    // on a named pipe, which the type test then refuses.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ELOOP ? QStringLiteral("%1 is a symbolic link; it must be a file").arg(path)
                               : QStringLiteral("%1 cannot be read: %2").arg(path, systemError(errno));
        return std::nullopt;
    }
    struct stat status;
    // One byte more than a secret, so that a longer file shows: it reads as Length + 1 bytes and
    // fails the size test.
    std::array<char, Length + 1> buffer {};
    ssize_t size = -1;
    // Asks the open descriptor, not the path, so that the file checked is the file read. On each
    // refusal size stays -1, which ends the function after the close.
    if (fstat(fd, &status) != 0) {
        error = QStringLiteral("%1 cannot be read: %2").arg(path, systemError(errno));
    } else if (!S_ISREG(status.st_mode)) {
        error = QStringLiteral("%1 is not a file").arg(path);
    } else if (status.st_uid != geteuid()) {
        error = QStringLiteral("%1 belongs to another user").arg(path);
    } else if ((status.st_mode & 07777) != 0600) {
        error = QStringLiteral("%1 has mode %2; it must be 0600. Remove it, and a new one is made.")
                    .arg(path, mode(status.st_mode));
    } else {
        size = read(fd, buffer.data(), buffer.size());
        if (size < 0) {
            error = QStringLiteral("%1 cannot be read: %2").arg(path, systemError(errno));
        }
    }
    close(fd);
    if (size < 0) {
        return std::nullopt;
    }
    const QByteArray secret(buffer.data(), size);
    // A trailing newline counts as excess too.
    if (secret.size() != Length || !isLowercaseHex(secret)) {
        error =
            QStringLiteral("%1 does not hold %2 lowercase hexadecimal characters and nothing else. Remove it, and a "
                           "new one is made.")
                .arg(path, QString::number(Length));
        return std::nullopt;
    }
    return secret;
}

std::optional<QByteArray> FirefoxChannelSecret::LoadOrCreate(const QString& path, QString& error)
{
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), error)) {
        return std::nullopt;
    }
    struct stat status;
    // Only a missing file is created. Other errors fall through to Load, which reports them.
    if (lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT) {
        std::array<quint32, RandomBytes / sizeof(quint32)> words;
        QRandomGenerator::system()->generate(words.begin(), words.end());
        const QByteArray secret = QByteArray(reinterpret_cast<const char*>(words.data()), RandomBytes).toHex();
        const int written = writeNewFile(path, secret);
        // EEXIST means that another program made the file in the meantime; the secret just drawn
        // is dropped, and Load returns the other one.
        if (written != 0 && written != EEXIST) {
            error = QStringLiteral("%1 cannot be written: %2").arg(path, systemError(written));
            return std::nullopt;
        }
    }
    return Load(path, error);
}

bool FirefoxChannelSecret::SameSecret(QByteArrayView presented, QByteArrayView secret)
{
    if (presented.size() != secret.size()) {
        return false;
    }
    // Collects the differing bits of all positions and does not stop at the first, so the time
    // taken does not tell where the texts part. A single unequal pair leaves it non-zero for good.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < presented.size(); ++i) {
        difference |= static_cast<unsigned char>(presented[i] ^ secret[i]);
    }
    return difference == 0;
}

std::optional<QByteArray> FirefoxChannelSecret::Load()
{
    QString error;
    return Load(Path(), error);
}

std::optional<QByteArray> FirefoxChannelSecret::LoadOrCreate()
{
    QString error;
    return LoadOrCreate(Path(), error);
}
