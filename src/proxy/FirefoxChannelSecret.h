#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/**
 * The per-user secret that the client and the Firefox native host present first on every
 * connection of their local channel: 64 lowercase hex characters in a file only the user can read.
 */
class FirefoxChannelSecret final
{
public:
    /** ${XDG_CONFIG_HOME:-$HOME/.config}/sarvelo-vezedevu/firefox-channel.secret */
    static QString Path();
    /** @return the 64 hex characters, or nothing when the file is missing or malformed */
    static std::optional<QByteArray> Load();
    /** Load(), making a new secret first when there is none. @return nothing when it cannot be written */
    static std::optional<QByteArray> LoadOrCreate();
};
