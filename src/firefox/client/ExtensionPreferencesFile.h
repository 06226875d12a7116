#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/**
 * Firefox's record of the permissions granted to extensions beyond their manifest, the profile's
 * extension-preferences.json. "Run in private windows" is the permission
 * internal:privateBrowsingAllowed there; Firefox reads the file at start, so it is written while
 * Firefox is closed. Entries are added and taken out as text, so that the rest of the file stays
 * as Firefox wrote it.
 */
class ExtensionPreferencesFile final
{
public:
    explicit ExtensionPreferencesFile(QString profileFolder);

    QString FilePath() const;

    /**
     * Grants the extension the private-browsing permission, replacing an entry it has.
     * @param created set when the file did not exist before
     */
    bool AllowPrivateBrowsing(const QString& extensionId, bool& created, QString& error);
    bool AllowsPrivateBrowsing(const QString& extensionId) const;
    /**
     * Takes the extension's entry out; a file left empty is removed when removeWhenEmpty (we made it).
     * No entry is no failure.
     */
    bool Forget(const QString& extensionId, bool removeWhenEmpty, QString& error);

private:
    /** The file's text without the extension's entry ("{}" for a file not there); nothing when unreadable. */
    std::optional<QByteArray> textWithout(const QString& extensionId, bool& found, QString& error) const;

    const QString m_profileFolder;
};
