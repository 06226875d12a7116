#include "proxy/FirefoxChannelSecret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <algorithm>
#include <array>

namespace {

constexpr qsizetype SecretBytes = 32;
constexpr qsizetype SecretLength = 2 * SecretBytes;

constexpr QFile::Permissions OthersMayTouch =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

bool isSecretText(const QByteArray& text)
{
    return text.size() == SecretLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

QByteArray freshSecret()
{
    std::array<quint32, SecretBytes / sizeof(quint32)> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), SecretBytes).toHex();
}

bool ensurePrivateFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir()) {
        return true;
    }
    return QDir().mkpath(folder)
           && QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString FirefoxChannelSecret::Path()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) {
        configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    return configHome + QStringLiteral("/sarvelo-vezedevu/firefox-channel.secret");
}

std::optional<QByteArray> FirefoxChannelSecret::Load()
{
    QFile file(Path());
    const QFileInfo info(file);
    // A secret that others can read proves nothing about who presents it.
    if (!info.isFile() || (info.permissions() & OthersMayTouch) != 0 || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray text = file.read(SecretLength + 1);
    if (!isSecretText(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<QByteArray> FirefoxChannelSecret::LoadOrCreate()
{
    if (auto secret = Load()) {
        return secret;
    }
    const QString path = Path();
    const QString folder = QFileInfo(path).absolutePath();
    if (!ensurePrivateFolder(folder)) {
        return std::nullopt;
    }
    // A file that is there but unusable gives way; one that another process makes meanwhile is kept.
    QFile::remove(path);
    // Written beside its place and renamed into it, so that no reader ever sees half a secret.
    QTemporaryFile file(folder + QStringLiteral("/firefox-channel.secret.XXXXXX"));
    if (!file.open() || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(freshSecret()) != SecretLength || !file.flush()) {
        return std::nullopt;
    }
    // The rename does not overwrite: when another process got there first, its secret holds.
    if (!file.rename(path)) {
        return Load();
    }
    file.setAutoRemove(false);
    return Load();
}
