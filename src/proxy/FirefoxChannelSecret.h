#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

/**
 * The per-user secret that every connection between the client and its Firefox host presents
 * first: 64 lowercase hexadecimal characters, alone in a file of mode 0600 in a folder of mode
 * 0700. A file that is not exactly so is refused, never repaired: someone else may have made it.
 * Nothing of the secret is ever logged.
 */
class FirefoxChannelSecret final
{
public:
    static constexpr int Length = 64;

    /** ${XDG_CONFIG_HOME:-$HOME/.config}/sarvelo-vezedevu/firefox-channel.secret */
    static QString Path();
    /** The file's path below a configuration home. */
    static QString PathIn(const QString& configHome);

    /** @return the secret at Path(), or nothing when the file is missing or not as it must be */
    static std::optional<QByteArray> Load();
    /** As Load, but a missing file (and folder) is made first. */
    static std::optional<QByteArray> LoadOrCreate();

    /** As above, for the file at path. @param error why nothing came back, for the caller to tell */
    static std::optional<QByteArray> Load(const QString& path, QString& error);
    static std::optional<QByteArray> LoadOrCreate(const QString& path, QString& error);

    /** Whether a peer presented this secret, compared in a time that does not tell where they differ. */
    static bool SameSecret(QByteArrayView presented, QByteArrayView secret);
};
