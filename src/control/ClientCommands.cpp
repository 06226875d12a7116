/*
 * Runs the commands that first ask the user something: each question goes out through the user
 * interface, and the work is done in the callback once the answer arrives. Commands that alter the
 * account or the settings store the new values first and then end the connection, so that the next
 * connect reads them. For the Firefox extension, setFfProxy follows a successful install or
 * removal. The callbacks hold a pointer to this object, which therefore has to outlive any open
 * dialog.
 */
#include "control/ClientCommands.h"

#include "app/Log.h"
#include "app/SettingsManager.h"
#include "control/DisplayTexts.h"
#include "control/IUserInterface.h"
#include "platform/IUrlOpener.h"

ClientCommands::ClientCommands(SettingsManager& settings,
                               IControllerViews& views,
                               IUserInterface& ui,
                               IUrlOpener& urlOpener,
                               QString helpUrl,
                               std::function<QString()> launchOpenVpn,
                               std::shared_ptr<IFirefoxExtensionInstaller> firefoxExtension,
                               std::function<void()> endConnection)
    : m_settings(settings)
    , m_views(views)
    , m_ui(ui)
    , m_urlOpener(urlOpener)
    , m_helpUrl(std::move(helpUrl))
    , m_launchOpenVpn(std::move(launchOpenVpn))
    , m_firefoxExtension(std::move(firefoxExtension))
    , m_endConnection(std::move(endConnection))
{
    // This may show a text, so the user interface has to be usable before the object is built.
    checkFirefoxExtension();
}

void ClientCommands::OpenSettings()
{
    const InternalProxyInfo proxy = m_settings.GetInternalProxy();
    // Filled by position, so the order here has to match the fields of SettingsForm; several
    // neighbours have the same kind of value, and a swap might still compile.
    const SettingsForm filledIn { m_settings.autoRun,        m_settings.checkUpdates,
                                  m_settings.setIeProxy,     m_settings.setFfProxy,
                                  m_settings.askOnExit,      m_settings.hideToTray,
                                  m_settings.logExtended,    m_settings.useLocalProxy,
                                  m_settings.setDialupProxy, m_settings.useAlternativeSshPort,
                                  m_settings.localPort,      proxy };
    // filledIn is captured by value, so that the callback can still compare with it after
    // OpenSettings has returned.
    m_ui.AskSettings(filledIn, [this, filledIn](std::optional<SettingsForm> edited) {
        if (!edited) {
            return;
        }
        m_settings.checkUpdates = edited->checkUpdates;
        m_settings.setIeProxy = edited->setIeProxy;
        m_settings.setFfProxy = edited->setFfProxy;
        m_settings.askOnExit = edited->askOnExit;
        m_settings.hideToTray = edited->hideToTray;
        m_settings.logExtended = edited->logExtended;
        m_settings.useLocalProxy = edited->useLocalProxy;
        m_settings.setDialupProxy = edited->setDialupProxy;
        m_settings.useAlternativeSshPort = edited->useAlternativeSshPort;
        m_settings.localPort = edited->localPort;
        m_settings.SetInternalProxy(edited->proxy);
        // auto_run follows only when the autostart entry could be changed.
        if (edited->autoRun != filledIn.autoRun) {
            // Called only on a change: a user who leaves autostart as it was and edits the port
            // does not touch the autostart entry.
            m_settings.SetAutoRun(edited->autoRun);
        }
        // Unlike the connection settings, switching extended logging on works at once, provided a
        // process log exists.
        if (edited->logExtended && Log::Process()) {
            Log::Process()->SetLevelMask(Log::AllLevels);
        }
        // The new settings apply from the next connect.
        m_endConnection();
    });
}

void ClientCommands::ChangeAccount()
{
    const LoginForm filledIn { m_settings.username, m_settings.password, m_settings.GetInternalProxy() };
    m_ui.AskCredentials(filledIn, [this](std::optional<LoginForm> accepted) {
        if (!accepted) {
            return;
        }
        // Stored before the connection ends, so that a connect that follows already uses the new
        // account.
        m_settings.SetAccount(accepted->username, accepted->password, accepted->proxy);
        m_endConnection();
    });
}

void ClientCommands::OpenHelp()
{
    m_urlOpener.Open(m_helpUrl);
}

void ClientCommands::LaunchOpenVpn()
{
    m_ui.AskOpenVpnLaunch([this](bool launch) {
        if (!launch) {
            return;
        }
        // The connection ends as soon as the user agrees, even when there is nothing to launch or
        // the launch is then refused.
        m_endConnection();
        // Whether it started is not looked at, the client runs on its own; a refused configuration is said.
        if (m_launchOpenVpn) {
            const QString refusal = m_launchOpenVpn();
            // An empty text means that nothing was refused.
            if (!refusal.isEmpty()) {
                m_ui.ShowText(refusal, QStringLiteral("OpenVPN"), {});
            }
        }
    });
}

void ClientCommands::checkFirefoxExtension()
{
    // So that the extension's commands are enabled rightly from the start.
    IFirefoxExtensionInstaller* extension = m_firefoxExtension.get();
    if (!extension) {
        return;
    }
    // Removed in Firefox's own add-ons: what the install changed goes too.
    if (!extension->GiveBackRemoved().isEmpty() && !extension->IsInstalled()) {
        // Needs both: something was given back and the extension no longer counts as installed. An
        // empty answer from GiveBackRemoved leaves the user's choice alone.
        m_settings.setFfProxy = false;
    }
    if (!extension->IsFFPluginInstaled()) {
        return;
    }
    // An install whose extension Firefox would not run is said so, not taken for a working one.
    const IFirefoxExtensionInstaller::Status status = extension->CheckStatus();
    if (status.state == IFirefoxExtensionInstaller::State::Refused) {
        m_ui.ShowText(status.detail, Texts::ExtensionInstallationCaption, {});
    }
}

bool ClientCommands::IsFirefoxExtensionInstalled() const
{
    // Also false when there is no extension to offer, so callers need no null check.
    return m_firefoxExtension && m_firefoxExtension->IsInstalled();
}

void ClientCommands::ToggleFFExtension()
{
    IFirefoxExtensionInstaller* extension = m_firefoxExtension.get();
    if (!extension) {
        return;
    }
    // Without a Firefox path neither installing nor removing is tried, and the installer's flag
    // stays as it is.
    if (!extension->GetFFPath()) {
        m_ui.ShowMessage(StringId::FirefoxNotFoundForExtension, StringId::ExtensionInstallErrorCaption, {});
        return;
    }
    // The views follow the installer's flag whatever the outcome: a refused extension also counts as installed.
    if (extension->IsInstalled()) {
        // When removal does not succeed, setFfProxy keeps its value; the views are refreshed
        // either way.
        extension->OnUninstallFFext(m_ui, [this](bool removed) {
            if (removed) {
                m_settings.setFfProxy = false;
            }
            m_views.UpdateAllViews(UpdateHint::StateChanged);
        });
        return;
    }
    // An install that fails or is given up likewise leaves setFfProxy untouched.
    extension->OnInstallFFext(m_ui, [this](bool installed) {
        if (installed) {
            m_settings.setFfProxy = true;
        }
        m_views.UpdateAllViews(UpdateHint::StateChanged);
    });
}
