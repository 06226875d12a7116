#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

/**
 * Our preferences in a Firefox profile, as a block of lines at the end of its user.js that also
 * records what they replaced, so that taking the block away gives the profile back its own
 * preferences. Firefox copies user.js into prefs.js at every start, so the block also remembers
 * prefs.js's earlier lines for these preferences and puts them back. Firefox must be closed.
 */
class FirefoxUserPrefs final
{
public:
    struct Pref {
        QString name;
        QString value; // as prefs.js writes it: false, 0, "text"
    };

    explicit FirefoxUserPrefs(QString profileFolder);

    /**
     * Puts the block after user.js's own lines, replacing an earlier block of ours.
     * @param created files and folders made for the extension, removed again with the block
     */
    bool Apply(const std::vector<Pref>& prefs, const QStringList& created, QString& error);
    /**
     * The value the profile gives the preference apart from our block: user.js's own last line
     * for it, else prefs.js's, else nothing (Firefox's default).
     */
    std::optional<QString> OwnValue(const QString& name) const;
    /** Whether user.js holds our block. */
    bool IsApplied() const;
    /** Whether our block sets the preference. */
    bool BlockSets(const QString& name) const;
    /** The files and folders the block says were made for the extension. */
    QStringList Created() const;
    /**
     * Takes the block away and gives prefs.js back its earlier lines, where they still hold our
     * values (a preference the user has changed since stays as it is). Nothing to do is no failure.
     */
    bool Restore(QString& error);

    QString UserJs() const;
    QString PrefsJs() const;

private:
    const QString m_profileFolder;
};
