#pragma once

#include "firefox/FirefoxExtensionFiles.h"
#include "firefox/FirefoxProfileLocator.h"
#include "firefox/IFirefoxExtensionDialogs.h"

#include <QString>
#include <QStringList>

#include <functional>

class IProcesses;

/**
 * Installs the Firefox extension into the profile in use, tells whether it is there and whether
 * Firefox runs it, and takes it away again with everything the install changed. Installed
 * means: the packed extension in the profile's extensions folder, the preferences that let
 * Firefox load it unsigned and at once (user.js, remembering the values they replaced), its
 * permission for private windows, and the native messaging host's manifest. Firefox must be
 * closed for both; the user is asked to close it.
 */
class FirefoxExtensionInstaller final
{
public:
    static const QString ExtensionId;
    static const QString HostName;

    enum class State {
        NotInstalled,
        Installed,
        Refused, // installed, but Firefox would not run it
    };

    struct Status {
        State state = State::NotInstalled;
        QString profile; // empty when no profile was found
        bool loaded = false; // Firefox's own list says the extension runs
        QString detail; // one sentence for the user
    };

    /** @param processes tells whether the process that holds the profile's lock still runs */
    FirefoxExtensionInstaller(FirefoxProfileLocator locator, const IProcesses& processes, FirefoxExtensionFiles files);

    /** Whether this user has Firefox's profile folder. */
    bool GetFFPath() const;
    /** The profile in use. @return false when none was found (logged) */
    bool GetDefProfilePath(QString& path) const;
    /** The folder an older generation of the extension was unpacked into. */
    bool GetDefProfileFFExtPath(QString& extPath) const;

    /** Looks whether the extension is installed and remembers it: see IsInstalled. */
    bool IsFFPluginInstaled();
    /** As found by the last look, install or removal. */
    bool IsInstalled() const { return m_installed; }
    /** The extension's state in the profile in use, with Firefox's own word on it. */
    Status CheckStatus() const;

    /** Firefox runs on the profile: its lock link names a process that is alive. */
    bool IsFirefoxRunning(const QString& profile) const;
    /** As above, on the profile in use; false when there is none. */
    bool IsFirefoxRunning() const;

    /** Installs, asking and telling through dialogs. @param done whether the extension is in place */
    void OnInstallFFext(IFirefoxExtensionDialogs& dialogs, std::function<void(bool installed)> done);
    /** Removes after asking. @param done whether the extension is gone (or was never there) */
    void OnUninstallFFext(IFirefoxExtensionDialogs& dialogs, std::function<void(bool removed)> done);

    /** The native messaging host's manifest, in the one per-user folder Firefox reads. */
    QString HostManifestPath() const;
    /** Where the packed extension goes in a profile. */
    static QString PackagePath(const QString& profile);
    /** The channel secret's file, made at install for the client and the host. */
    QString ChannelSecretPath() const;

private:
    bool checkFiles(QString& error) const;
    bool installFiles(const QString& profile, QString& error);
    bool removeFiles(const QString& profile, QString& error);
    void askUntilClosed(IFirefoxExtensionDialogs& dialogs,
                        IFirefoxExtensionDialogs::Task task,
                        const QString& profile,
                        std::function<void(bool closed)> next);
    void removeAsking(IFirefoxExtensionDialogs& dialogs, const QStringList& paths, std::function<void()> next);

    const FirefoxProfileLocator m_locator;
    const IProcesses& m_processes;
    const FirefoxExtensionFiles m_files;
    bool m_installed = false;
};
