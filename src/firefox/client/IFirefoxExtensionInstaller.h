#pragma once

#include "firefox/client/IFirefoxExtensionDialogs.h"

#include <QString>

#include <functional>

/** The Firefox extension in the profile in use: whether it is there, and its install and removal. */
class IFirefoxExtensionInstaller
{
public:
    enum class State {
        NotInstalled,
        Installed,
        Refused, // installed, but Firefox would not run it
        RemovedInFirefox, // the user removed it in Firefox; our preferences are still there
    };

    struct Status {
        State state = State::NotInstalled;
        QString profile; // empty when no profile was found
        bool loaded = false; // Firefox's own list says the extension runs
        QString detail; // one sentence for the user
        QString packaging; // "Snap" or "Flatpak" for such a Firefox, else empty
        QString proxySetting; // the profile's own proxy setting, as Firefox's settings name it
    };

    virtual ~IFirefoxExtensionInstaller() = default;

    /** Whether this user has Firefox's profile folder. */
    virtual bool GetFFPath() const = 0;
    /** Looks whether the extension is installed and remembers it: see IsInstalled. */
    virtual bool IsFFPluginInstaled() = 0;
    /** As found by the last look, install or removal. */
    virtual bool IsInstalled() const = 0;
    /** The extension's state in the profile in use, with Firefox's own word on it. */
    virtual Status CheckStatus() const = 0;
    /**
     * Gives back the preferences of every profile whose extension was removed in Firefox, where
     * that Firefox is closed. @return what was done, one sentence per profile
     */
    virtual QStringList GiveBackRemoved() = 0;
    /** Firefox runs on the profile in use; false when there is none. */
    virtual bool IsFirefoxRunning() const = 0;
    /** Installs, asking and telling through dialogs. @param done whether the extension is in place */
    virtual void OnInstallFFext(IFirefoxExtensionDialogs& dialogs, std::function<void(bool installed)> done) = 0;
    /** Removes after asking. @param done whether the extension is gone (or was never there) */
    virtual void OnUninstallFFext(IFirefoxExtensionDialogs& dialogs, std::function<void(bool removed)> done) = 0;
};
