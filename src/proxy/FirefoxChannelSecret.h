#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/**
 * The per-user secret that both ends of the channel to the Firefox extension's host present first
 * on every connection: 64 lowercase hexadecimal characters in a file only this user may read.
 */
class FirefoxChannelSecret final
{
public:
    /** ${XDG_CONFIG_HOME:-$HOME/.config}/sarvelo-vezedevu/firefox-channel.secret */
    static QString Path();
    /** @return the secret, or nothing when the file is missing, malformed or readable by others */
    static std::optional<QByteArray> Load();
    /** As Load, but first makes a fresh secret (folder 0700, file 0600) when there is no usable one. */
    static std::optional<QByteArray> LoadOrCreate();
};
