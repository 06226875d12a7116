#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

/**
 * Finds the Firefox profile in use. Firefox keeps its profiles in ~/.mozilla/firefox when that
 * folder exists, else in ${XDG_CONFIG_HOME:-~/.config}/mozilla/firefox; profiles.ini (and
 * installs.ini) name in an install section the profile that each installation uses.
 */
class FirefoxProfileLocator final
{
public:
    /** Where the user's files are: the process's own, or a test's. */
    struct Environment {
        QString home;
        QString configHome; // XDG_CONFIG_HOME; when empty or relative, home + "/.config"

        static Environment OfProcess();
        /** configHome, or its default. */
        QString ConfigHome() const;
    };

    /** How that Firefox was installed: its profiles' folder tells. */
    enum class Packaging {
        System, // the distribution's or Mozilla's own: ~/.mozilla or ~/.config
        Snap, // ~/snap/firefox/common/.mozilla/firefox
        Flatpak, // ~/.var/app/org.mozilla.firefox/.mozilla/firefox
    };

    struct Profile {
        QString folder;
        Packaging packaging = Packaging::System;
    };

    explicit FirefoxProfileLocator(Environment environment);

    const Environment& Paths() const { return m_environment; }

    /** The folder that holds profiles.ini; empty when there is none (logged). */
    QString ConfigFolder() const;

    /**
     * The folder of the profile in use: the Default= of the first install section whose folder
     * exists, else the profile the profile sections mark as the default.
     * @return empty when no profile is named (logged)
     */
    QString DefaultProfile() const;

    /** Every profile that any Firefox of this user lists in its profiles.ini, and that is there. */
    std::vector<Profile> AllProfiles() const;

    /**
     * The rule over the profile sections alone: the first [Profile…] section with Default=1, else
     * the last section of the file when it is a profile section with a path. Keys and values are
     * taken as they stand, without trimming.
     * @return the folder, resolved against configFolder when IsRelative=1; empty when none
     */
    static QString ProfileMarkedDefault(const QByteArray& profilesIni, const QString& configFolder);

private:
    const Environment m_environment;
};
