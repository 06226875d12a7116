#include "proxy/FirefoxChannelSecret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace {

constexpr qsizetype SecretHexLength = 64;

bool isSecretText(const QByteArray& text)
{
    return text.size() == SecretHexLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

QString FirefoxChannelSecret::Path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/sarvelo-vezedevu/firefox-channel.secret");
}

std::optional<QByteArray> FirefoxChannelSecret::Load()
{
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // One byte more than a secret tells a longer file from a good one.
    const QByteArray text = file.read(SecretHexLength + 1);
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
    if (!QDir().mkpath(folder)) {
        return std::nullopt;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray secret = QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex();

    // A malformed file is replaced; the new one is readable by its owner from its first byte on.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        // Another program made it in between.
        return Load();
    }
    if (file.write(secret) != secret.size() || !file.flush()) {
        return std::nullopt;
    }
    return secret;
}
