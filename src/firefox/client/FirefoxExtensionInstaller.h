#pragma once

#include "firefox/client/FirefoxExtensionFiles.h"
#include "firefox/client/FirefoxProfileLocator.h"
#include "firefox/client/IFirefoxExtensionInstaller.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <functional>

class IProcesses;

/**
 * Installs the Firefox extension into the profile in use, tells whether it is there and whether
 * Firefox runs it, and takes it away again with everything the install changed. Installed
 * means: the packed extension in the profile's extensions folder, the preferences that let
 * Firefox load it at once, and unsigned only when it is (user.js, remembering the values they replaced), its
 * permission for private windows, and the native messaging host's manifest. Firefox must be
 * closed for both; the user is asked to close it. The install ends with one brief headless start of
 * that Firefox, so that even its next first page follows the extension.
 */
class FirefoxExtensionInstaller final : public IFirefoxExtensionInstaller
{
public:
    static const QString ExtensionId;
    static const QString HostName;
    /** Added to the install's message when the package is unsigned. */
    static const QString UnsignedNote;

    /** @param processes tells whether the process that holds the profile's lock still runs */
    FirefoxExtensionInstaller(FirefoxProfileLocator locator, const IProcesses& processes, FirefoxExtensionFiles files);

    bool GetFFPath() const override;
    /** The profile in use. @return false when none was found (logged) */
    bool GetDefProfilePath(QString& path) const;
    /** The folder an older generation of the extension was unpacked into. */
    bool GetDefProfileFFExtPath(QString& extPath) const;

    bool IsFFPluginInstaled() override;
    QStringList GiveBackRemoved() override;
    bool IsInstalled() const override { return m_installed; }
    Status CheckStatus() const override;
    /** The extension's state in one profile. */
    Status StatusOf(const FirefoxProfileLocator::Profile& profile) const;
    /** Every profile that holds something of ours, and every Snap or Flatpak Firefox's. */
    std::vector<Status> AllStatuses() const;
    /** Firefox's name for its network.proxy.type; nothing is Firefox's default. */
    static QString ProxySettingName(const std::optional<QString>& networkProxyType);

    /** Firefox runs on the profile: its lock link names a process that is alive. */
    bool IsFirefoxRunning(const QString& profile) const;
    bool IsFirefoxRunning() const override;

    void OnInstallFFext(IFirefoxExtensionDialogs& dialogs, std::function<void(bool installed)> done) override;
    void OnUninstallFFext(IFirefoxExtensionDialogs& dialogs, std::function<void(bool removed)> done) override;
    /** As OnUninstallFFext, for every profile that holds something of ours. */
    void OnUninstallEverywhere(IFirefoxExtensionDialogs& dialogs, std::function<void(bool removed)> done);

    /** The native messaging host's manifest, in the one per-user folder Firefox reads. */
    QString HostManifestPath() const;
    /** Whether the package carries Mozilla's signature, as Mozilla signs for distribution outside its store. */
    static bool IsSignedPackage(const QString& package);
    /** The folder an older generation of the extension was unpacked into, in a profile. */
    static QString OldExtensionFolder(const QString& profile);
    /** Where the packed extension goes in a profile. */
    static QString PackagePath(const QString& profile);

private:
    bool checkFiles(QString& error) const;
    bool demandsSignatures(const FirefoxProfileLocator::Profile& profile) const;
    /** The profile as the locator lists it, with how its Firefox was installed. */
    FirefoxProfileLocator::Profile listedProfile(const QString& folder) const;
    bool installFiles(const QString& profile, QString& error);
    /** Starts the profile's Firefox once, headless, so that it takes in the extension. */
    void startOnce(const QString& profile, std::function<void(bool recorded)> done);
    bool removeFiles(const QString& profile, QString& error);
    void askUntilClosed(IFirefoxExtensionDialogs& dialogs,
                        IFirefoxExtensionDialogs::Task task,
                        const QString& profile,
                        std::function<void(bool closed)> next);
    void removeFrom(IFirefoxExtensionDialogs& dialogs, QStringList profiles, std::function<void(bool removed)> done);
    void removeAsking(IFirefoxExtensionDialogs& dialogs, const QStringList& paths, std::function<void()> next);

    const FirefoxProfileLocator m_locator;
    const IProcesses& m_processes;
    const FirefoxExtensionFiles m_files;
    bool m_installed = false;
};
