#pragma once

#include "control/IControllerViews.h"
#include "firefox/client/IFirefoxExtensionInstaller.h"

#include <QString>

#include <functional>
#include <memory>

class IUrlOpener;
class IUserInterface;
class SettingsManager;

/**
 * The windows' commands beside the connection: the settings, another account, the help pages,
 * OpenVPN and the Firefox extension. A command that changes how to connect ends the connection.
 */
class ClientCommands final
{
public:
    /**
     * Looks at once whether the Firefox extension is installed, and says so when Firefox refuses it.
     * @param launchOpenVpn starts the OpenVPN client elevated, giving back why it refused to (or
     * nothing); none: nothing to start
     * @param firefoxExtension none: no extension to offer
     * @param endConnection disconnects, giving the browsers back
     */
    ClientCommands(SettingsManager& settings,
                   IControllerViews& views,
                   IUserInterface& ui,
                   IUrlOpener& urlOpener,
                   QString helpUrl,
                   std::function<QString()> launchOpenVpn,
                   std::shared_ptr<IFirefoxExtensionInstaller> firefoxExtension,
                   std::function<void()> endConnection);

    /** The settings dialog; on OK the settings are taken over and apply from the next connect. */
    void OpenSettings();
    /** The login dialog for another account; on OK it is stored and the connection ends. */
    void ChangeAccount();
    void OpenHelp();
    /** After the power users' warning: disconnects and starts the OpenVPN client. */
    void LaunchOpenVpn();
    /** Installs the Firefox extension, or removes it when it is installed; set_ff_proxy follows. */
    void ToggleFFExtension();
    /** The installer's flag, as the start-up check, the last install or removal left it. */
    bool IsFirefoxExtensionInstalled() const;
    bool HasFirefoxExtension() const { return m_firefoxExtension != nullptr; }

private:
    void checkFirefoxExtension();

    SettingsManager& m_settings;
    IControllerViews& m_views;
    IUserInterface& m_ui;
    IUrlOpener& m_urlOpener;
    const QString m_helpUrl;
    const std::function<QString()> m_launchOpenVpn;
    const std::shared_ptr<IFirefoxExtensionInstaller> m_firefoxExtension;
    const std::function<void()> m_endConnection;
};
