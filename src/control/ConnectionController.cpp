#include "control/ConnectionController.h"

#include "app/DebugTrace.h"
#include "app/Log.h"
#include "app/SettingsManager.h"
#include "platform/IClock.h"
#include "platform/IUrlOpener.h"
#include "service/UpdateCheck.h"

#include <set>

ConnectionController::ConnectionController(SettingsManager& settings,
                                           IControllerViews& views,
                                           IUserInterface& ui,
                                           const IClock& clock,
                                           IUrlOpener& urlOpener,
                                           QString hostKeyFolder,
                                           Site site,
                                           Parts parts)
    : m_settings(settings)
    , m_views(views)
    , m_ui(ui)
    , m_clock(clock)
    , m_urlOpener(urlOpener)
    , m_site(std::move(site))
    , m_parts(std::move(parts))
    , m_serverList(std::move(hostKeyFolder))
    , m_baseUrls(m_site.baseUrl)
    , m_totalSeconds(static_cast<int32_t>(settings.statsTotalTime))
    , m_title(LoadString(StringId::ProgramName))
{
    checkFirefoxExtension();
}

ConnectionController::~ConnectionController()
{
    StopWorkers();
    if (m_parts.updateCheck) {
        m_parts.updateCheck->Stop();
    }
    // Whatever way the program ends, the browsers are not left on a proxy that is gone.
    giveBrowsersBack();
}

void ConnectionController::SetMainWindow(MainWindow window)
{
    m_window = window;
}

void ConnectionController::setTitle(const QString& suffix)
{
    m_title = LoadString(StringId::ProgramName) + suffix;
    m_views.SetTitle(m_title);
}

QString ConnectionController::EncryptionButtonText() const
{
    return m_settings.proxyMode == 0 ? QStringLiteral("Disable Encryption") : QStringLiteral("Enable Encryption");
}

bool ConnectionController::Connect(const ServerInfo* server)
{
    m_switching = false;
    if (m_busy) {
        return false;
    }
    if (m_connected) {
        Disconnect(true);
        m_switching = true;
    }
    m_busy = true;
    m_views.UpdateAllViews(UpdateHint::StateChanged);
    if (!server) {
        DebugTrace(QStringLiteral("Null ServerInfo when trying connect \n"));
        LogFatal(
            QStringLiteral("CSVODoc::Connect(ServerInfo * Info) Connect failded Null ServerInfo when trying connect"));
        m_busy = false;
        // A change of server that found none has left no connection to point the browsers at.
        m_switching = false;
        giveBrowsersBack();
        return false;
    }
    // The record may live in the list, which a later exchange replaces.
    const ServerInfo target = *server;
    m_attempt = target;
    LogInfo(QStringLiteral("CSVODoc::Connect(ServerInfo * Info) Connect started server:") + target.destIp);
    const InternalProxyInfo internalProxy = m_settings.GetInternalProxy();
    m_connectionSeconds = 0;
    if (m_settings.proxyMode != 0) {
        startLocalProxy(target.remoteIp, target.port);
        ConnectedUpdate(target);
        return true;
    }
    if (!m_switching) {
        // The parent is the tunnel's local end, which listens on the loopback address.
        startLocalProxy(QStringLiteral("127.0.0.1"), static_cast<uint16_t>(m_settings.localPort));
    }
    const bool tunnelIdle = !m_parts.tunnel->IsRunning() && !m_parts.tunnel->IsConnected();
    const MessageTarget<ITunnelListener> window(m_window.receiver, m_window.tunnel);
    const bool started = m_parts.tunnel->Start(window,
                                               target,
                                               static_cast<uint16_t>(m_settings.localPort),
                                               internalProxy,
                                               m_settings.useAlternativeSshPort != 0);
    // A tunnel that cannot even start (no usable key) would leave the connect pending for ever:
    // it fails like any other attempt. A busy tunnel reports its own attempt.
    if (!started && tunnelIdle) {
        window.Post(&ITunnelListener::OnTunnelDown);
    }
    return true;
}

void ConnectionController::startLocalProxy(const QString& parentHost, uint16_t parentPort)
{
    m_localProxyParentHost = parentHost;
    m_localProxyParentPort = parentPort;
    // The connection goes on (the browsers may be set up by hand), but the user hears why nothing answers.
    if (!m_parts.localProxy->Start(
            parentHost, parentPort, m_settings.username, m_settings.password, m_settings.useLocalProxy != 0)) {
        m_ui.ShowError(QStringLiteral("The local proxy on port %1 could not start; the log tells why.")
                           .arg(m_parts.localProxy->ListenPort()),
                       QStringLiteral("Local proxy"),
                       {});
    }
}

void ConnectionController::ConnectedUpdate(const ServerInfo& server)
{
    setTitle(LoadString(StringId::ConnectedTo) + server.remoteIp);
    m_connectionSeconds = 0;
    MessageTarget<IControllerViews>(m_window.receiver, &m_views)
        .Post(&IControllerViews::ShowConnectionState, m_settings.proxyMode != 0 ? 2 : 1, server.remoteIp);
    m_connected = true;
    m_currentServer = server;
    m_settings.SetLastProxy({ server.destIp, server.remoteIp, server.port, server.sshPort, server.country });
    if (!m_switching && m_parts.browsers) {
        m_browsersPointed = true;
        if (!m_parts.browsers->SetProxy(m_settings.setIeProxy != 0,
                                        m_settings.setFfProxy != 0,
                                        m_settings.setDialupProxy != 0,
                                        QString::fromUtf16(ILocalProxy::ListenHost),
                                        QString::number(m_parts.localProxy->ListenPort()))) {
            LogSuccess(QStringLiteral("CSVODoc::ConnectedUpdate(ServerInfo * Info) setting proxy failed"));
            // The connection stays: browsers set up by hand can use the local proxy all the same.
            m_ui.ShowError(
                QStringLiteral("The browsers could not be pointed at the connection: %1. The local proxy "
                               "%2 is ready for browsers set up by hand.")
                    .arg(m_parts.browsers->Failure(), ILocalProxy::ListenAddress(m_parts.localProxy->ListenPort())),
                QStringLiteral("Browser settings"),
                {});
        }
    }
    ++m_connectCount;
    m_busy = false;
    m_views.UpdateAllViews(UpdateHint::StateChanged);
    LogSuccess(QStringLiteral("CSVODoc::ConnectedUpdate(ServerInfo * Info) exiting "));
    m_switching = false;
}

void ConnectionController::OnTunnelUp(const ServerInfo& server)
{
    // A tunnel that comes up for an attempt the user has given up, or for an earlier one than the
    // attempt under way, is not the connection asked for: nothing may point at it.
    const bool asked = m_busy && m_attempt && m_attempt->destIp == server.destIp && m_attempt->IsSameServer(server)
                       && m_parts.tunnel->IsConnected();
    if (!asked) {
        LogInfo(QStringLiteral("A tunnel to %1 came up for an abandoned attempt and is not used").arg(server.destIp));
        if (!m_busy && !m_connected && m_parts.tunnel->IsConnected()) {
            m_parts.tunnel->Stop();
        }
        return;
    }
    ConnectedUpdate(server);
}

void ConnectionController::Disconnect(bool conSwitch)
{
    m_switching = conSwitch;
    LogInfo(QStringLiteral("CSVODoc::disconnect started conSwitch:")
            + (conSwitch ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_busy) {
        m_busy = false;
        // The attempt under way ends here: a tunnel it would bring up is not wanted any more.
        if (m_settings.proxyMode == 0) {
            m_parts.tunnel->Stop();
        }
        DisconnectUpdate(conSwitch);
    }
    if (m_connected) {
        if (m_settings.proxyMode != 0) {
            LogInfo(QStringLiteral("CSVODoc::disconnect proxy disconnecting"));
            DisconnectUpdate(conSwitch);
        } else if (m_parts.tunnel->Stop()) {
            LogSuccess(QStringLiteral("Plink disconnect succesfull"));
            DisconnectUpdate(conSwitch);
        }
        m_busy = false;
    }
    LogInfo(QStringLiteral("CSVODoc::disconnect ended"));
}

void ConnectionController::DisconnectUpdate(bool switching)
{
    setTitle(LoadString(StringId::Disconnected));
    MessageTarget<IControllerViews>(m_window.receiver, &m_views)
        .Post(&IControllerViews::ShowConnectionState, 0, QString());
    m_settings.statsTotalTime = static_cast<uint32_t>(m_totalSeconds);
    m_connectionSeconds = 0;
    m_connected = false;
    if (!switching) {
        giveBrowsersBack();
    }
    m_views.UpdateAllViews(UpdateHint::StateChanged);
}

void ConnectionController::giveBrowsersBack()
{
    // After an attempt that never connected there is nothing to give back, and "giving back" would
    // overwrite the user's own settings.
    if (!m_browsersPointed) {
        return;
    }
    m_browsersPointed = false;
    const bool restored = m_parts.browsers->DisableProxy(m_settings.setIeProxy != 0, m_settings.setFfProxy != 0);
    LogInfo(restored ? QStringLiteral("SVODoc::DisconnectUpdate proxy disabled")
                     : QStringLiteral("SVODoc::DisconnectUpdate proxy disabling failed"));
}

void ConnectionController::StopWorkers()
{
    m_parts.localProxy->Stop();
    if (m_parts.exchange && m_parts.exchange->IsRunning()) {
        m_parts.exchange->Stop();
    }
    // A pass may be waiting out an echo of a silent server: it ends on its own moments later and is
    // joined when the controller goes.
    if (m_parts.ping && m_parts.ping->IsRunning()) {
        m_parts.ping->RequestStop();
    }
    // A connect attempt is given up rather than waited for: closing must not hang on a silent server.
    if (m_busy) {
        Disconnect(false);
    }
    if (m_parts.tunnel->IsRunning()) {
        m_parts.tunnel->Stop();
    }
}

void ConnectionController::ResumeAfterStop()
{
    // Otherwise the window would show a connection whose browsers' proxy no longer listens.
    if (m_connected) {
        startLocalProxy(m_localProxyParentHost, m_localProxyParentPort);
    }
}

void ConnectionController::OpenSettings()
{
    const InternalProxyInfo proxy = m_settings.GetInternalProxy();
    const SettingsForm filledIn { m_settings.autoRun != 0,        m_settings.checkUpdates != 0,
                                  m_settings.setIeProxy != 0,     m_settings.setFfProxy != 0,
                                  m_settings.askOnExit != 0,      m_settings.hideToTray != 0,
                                  m_settings.logExtended != 0,    m_settings.useLocalProxy != 0,
                                  m_settings.setDialupProxy != 0, m_settings.useAlternativeSshPort != 0,
                                  m_settings.localPort,           proxy };
    m_ui.AskSettings(filledIn, [this, filledIn](std::optional<SettingsForm> edited) {
        if (!edited) {
            return;
        }
        m_settings.checkUpdates = edited->checkUpdates ? 1 : 0;
        m_settings.setIeProxy = edited->setIeProxy ? 1 : 0;
        m_settings.setFfProxy = edited->setFfProxy ? 1 : 0;
        m_settings.askOnExit = edited->askOnExit ? 1 : 0;
        m_settings.hideToTray = edited->hideToTray ? 1 : 0;
        m_settings.logExtended = edited->logExtended ? 1 : 0;
        m_settings.useLocalProxy = edited->useLocalProxy ? 1 : 0;
        m_settings.setDialupProxy = edited->setDialupProxy ? 1 : 0;
        m_settings.useAlternativeSshPort = edited->useAlternativeSshPort ? 1 : 0;
        m_settings.localPort = edited->localPort;
        m_settings.SetInternalProxy(edited->proxy);
        // auto_run follows only when the autostart entry could be changed.
        if (edited->autoRun != filledIn.autoRun) {
            m_settings.SetAutoRun(edited->autoRun);
        }
        if (edited->logExtended && Log::Process()) {
            Log::Process()->SetLevelMask(Log::AllLevels);
        }
        // The new settings apply from the next connect.
        Disconnect(false);
    });
}

void ConnectionController::ChangeAccount()
{
    const LoginForm filledIn { m_settings.username, m_settings.password, m_settings.GetInternalProxy() };
    m_ui.AskCredentials(filledIn, [this](std::optional<LoginForm> accepted) {
        if (!accepted) {
            return;
        }
        m_settings.username = accepted->username;
        m_settings.password = accepted->password;
        m_settings.SetInternalProxy(accepted->proxy);
        Disconnect(false);
    });
}

void ConnectionController::OpenHelp()
{
    m_urlOpener.Open(m_site.helpUrl);
}

void ConnectionController::LaunchOpenVpn()
{
    m_ui.AskOpenVpnLaunch([this](bool launch) {
        if (!launch) {
            return;
        }
        Disconnect(false);
        // Whether it started is not looked at: the client runs on its own.
        if (m_parts.launchOpenVpn) {
            m_parts.launchOpenVpn();
        }
    });
}

void ConnectionController::checkFirefoxExtension()
{
    // So that the extension's commands are enabled rightly from the start.
    FirefoxExtensionInstaller* extension = m_parts.firefoxExtension.get();
    if (!extension || !extension->IsFFPluginInstaled()) {
        return;
    }
    // An install whose extension Firefox would not run is said so, not taken for a working one.
    const FirefoxExtensionInstaller::Status status = extension->CheckStatus();
    if (status.state == FirefoxExtensionInstaller::State::Refused) {
        m_ui.ShowError(status.detail, Texts::ExtensionInstallationCaption, {});
    }
}

bool ConnectionController::IsFirefoxExtensionInstalled() const
{
    return m_parts.firefoxExtension && m_parts.firefoxExtension->IsInstalled();
}

bool ConnectionController::IsEnabled(FirefoxCommand command) const
{
    if (!m_parts.firefoxExtension) {
        return false;
    }
    return (command == FirefoxCommand::UninstallExtension) == IsFirefoxExtensionInstalled();
}

void ConnectionController::ToggleFFExtension()
{
    FirefoxExtensionInstaller* extension = m_parts.firefoxExtension.get();
    if (!extension) {
        return;
    }
    if (!extension->GetFFPath()) {
        m_ui.ShowMessage(StringId::FirefoxNotFoundForExtension, StringId::ExtensionInstallErrorCaption, {});
        return;
    }
    // The views follow the installer's flag whatever the outcome: a refused extension also counts as installed.
    if (extension->IsInstalled()) {
        extension->OnUninstallFFext(m_ui, [this](bool removed) {
            if (removed) {
                m_settings.setFfProxy = 0;
            }
            m_views.UpdateAllViews(UpdateHint::StateChanged);
        });
        return;
    }
    extension->OnInstallFFext(m_ui, [this](bool installed) {
        if (installed) {
            m_settings.setFfProxy = 1;
        }
        m_views.UpdateAllViews(UpdateHint::StateChanged);
    });
}

void ConnectionController::ToggleEncryption()
{
    const bool wasConnected = m_connected;
    if (wasConnected) {
        Disconnect(true);
    }
    m_settings.proxyMode = m_settings.proxyMode != 0 ? 0 : 1;
    if (wasConnected) {
        ConnectLast();
    } else {
        m_views.UpdateAllViews(UpdateHint::StateChanged);
    }
}

void ConnectionController::OnSecondTick()
{
    ++m_connectionSeconds;
    ++m_totalSeconds;
}

bool ConnectionController::ConnectLast()
{
    const LastProxyInfo last = m_settings.GetLastProxy();
    if (last.destIp == QLatin1String("empty")) {
        return ConnectLowestPing(nullptr);
    }
    for (int i = 0; i < m_serverList.GetCount(); ++i) {
        const ServerInfo* server = m_serverList.GetAt(i);
        if (server->destIp == last.destIp && server->country == last.country && server->port == last.port
            && server->remoteIp == last.remoteIp && server->sshPort == last.sshPort) {
            LogInfo(QStringLiteral("Connecting last proxy server"));
            return Connect(server);
        }
    }
    m_ui.ShowMessage(StringId::CantConnectLast, StringId::ErrorCaption, {});
    return false;
}

bool ConnectionController::ConnectLowestPing(const ServerInfo* exclude)
{
    LogInfo(QStringLiteral("Connecting lower ping proxy server"));
    return Connect(m_serverList.GetLowestPingServer(exclude));
}

bool ConnectionController::ConnectRandom(const ServerInfo* exclude)
{
    LogInfo(QStringLiteral("Connecting random proxy server"));
    return Connect(m_serverList.GetRandomServer(exclude));
}

bool ConnectionController::ConnectRandomByCountry(const QString& country, const ServerInfo* exclude)
{
    LogInfo(QStringLiteral("Connecting random by country proxy server"));
    return Connect(m_serverList.GetRandomServerByCountry(country, exclude));
}

ServiceRequest ConnectionController::accountRequest() const
{
    return ServiceRequest::ForAccount(m_settings.username,
                                      m_settings.password,
                                      m_settings.GetInternalProxy(),
                                      m_baseUrls.PickRandom(),
                                      m_site.accessKey,
                                      m_site.caBundle);
}

void ConnectionController::StartComm(bool checkSerial, bool /*updateOnly*/)
{
    if (!checkSerial && m_clock.TickCount() - m_lastServiceTick < CommPause) {
        DebugTrace(QStringLiteral("Last comm was before moment, wait.\n"));
        return;
    }
    if (m_parts.exchange->IsRunning()) {
        DebugTrace(QStringLiteral("Comm still running or result wasn't handled.\n"));
        return;
    }
    LogInfo(QStringLiteral("StartComm(bool CheckSerial,bool UpdateOnly) started"));
    if (!checkSerial || !m_settings.username.isEmpty()) {
        return startExchange();
    }
    // First start: the credentials first, with the system's proxy offered as the internal one.
    LoginForm form { QString(), QString(), m_settings.GetInternalProxy() };
    QString server;
    if (m_parts.browsers && m_parts.browsers->GetSystemProxy(server)) {
        // A per-protocol list ("http=h:p;https=h:p") offers its web proxy.
        for (const QString& entry : server.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!entry.contains(QLatin1Char('=')) || entry.startsWith(QLatin1String("http="))) {
                server = entry.section(QLatin1Char('='), -1);
                break;
            }
        }
        form.proxy.proxyType = 1;
        form.proxy.host = server.section(QLatin1Char(':'), 0, 0);
        form.proxy.port = server.section(QLatin1Char(':'), 1);
    }
    m_ui.AskCredentials(form, [this](std::optional<LoginForm> accepted) {
        if (!accepted) {
            m_ui.CloseMainWindow();
            return;
        }
        m_settings.username = accepted->username;
        m_settings.password = accepted->password;
        m_settings.SetInternalProxy(accepted->proxy);
        startExchange();
    });
}

void ConnectionController::startExchange()
{
    m_parts.exchange->Start({ m_window.receiver, m_window.exchange }, accountRequest());
    LogInfo(QStringLiteral("StartComm(bool CheckSerial,bool UpdateOnly) ended"));
}

void ConnectionController::AskCredentials(std::function<void(bool)> answered)
{
    const LoginForm filledIn { m_settings.username, m_settings.password, m_settings.GetInternalProxy() };
    m_ui.AskCredentials(filledIn, [this, answered](std::optional<LoginForm> accepted) {
        if (accepted) {
            m_settings.username = accepted->username;
            m_settings.password = accepted->password;
            m_settings.SetInternalProxy(accepted->proxy);
            StartComm(true, false);
        }
        if (answered) {
            answered(accepted.has_value());
        }
    });
}

void ConnectionController::OnCommResult(ExchangeResult result)
{
    if (m_parts.exchange->IsRunning()) {
        m_parts.exchange->Stop();
    }
    m_lastServiceTick = m_clock.TickCount();
    const auto askAgainOrClose = [this] {
        AskCredentials([this](bool ok) {
            if (!ok) {
                m_ui.CloseMainWindow();
            }
        });
    };
    switch (result.status) {
    case IServiceExchange::Status::NoLoginAnswer:
        m_ui.ShowMessage(StringId::ConnectionFailed, StringId::ConnectionErrorCaption, askAgainOrClose);
        return;
    case IServiceExchange::Status::LoginRefused:
        m_ui.ShowMessage(StringId::CredentialsInvalid, StringId::CredentialsErrorCaption, askAgainOrClose);
        return;
    case IServiceExchange::Status::NoServerList:
        if (m_serviceFailures >= 3) {
            m_serviceFailures = 4;
            m_ui.AskListError([this](bool retry) {
                if (retry) {
                    StartComm(true, false);
                }
            });
        }
        return;
    case IServiceExchange::Status::KeyDownloadFailed:
        m_ui.AskCertificateRetry([this](bool retry) {
            if (retry) {
                StartComm(true, false);
            }
        });
        return;
    case IServiceExchange::Status::Success:
        break;
    }
    m_updateAvailable =
        ::IsUpdateAvailable(m_settings.versionText, m_settings.buildNumber, result.newest.version, result.newest.build);
    m_views.UpdateAllViews(UpdateHint::ListAboutToLoad);
    m_serverList.Clear();
    m_serverList.Load(result.serverList.value_or(QByteArray()));
    const int64_t now = m_clock.Now();
    m_views.UpdateAllViews(UpdateHint::ListLoaded);
    MeasureResponseTimes();
    if (m_settings.checkUpdates == 1 && now - m_settings.statsRemindTime > UpdateReminderPause && m_updateAvailable) {
        m_ui.OfferUpdate([this, now](bool accepted) {
            if (accepted) {
                OpenUpdateDownload();
            } else {
                m_settings.statsRemindTime = now;
            }
        });
    }
    m_serviceFailures = 0;
}

void ConnectionController::CheckForUpdate()
{
    if (m_parts.updateCheck->IsRunning()) {
        m_parts.updateCheck->Stop();
    }
    m_parts.updateCheck->Start({ m_window.receiver, m_window.updateCheck }, accountRequest());
}

void ConnectionController::ShowUpdateResult(const NewestVersion& newest)
{
    m_updateAvailable =
        ::IsUpdateAvailable(m_settings.versionText, m_settings.buildNumber, newest.version, newest.build);
    if (!m_updateAvailable) {
        m_ui.ShowError(
            QStringLiteral("You are running the latest version."), QStringLiteral("Update is not available"), {});
        return;
    }
    m_ui.OfferUpdate([this](bool accepted) {
        if (accepted) {
            OpenUpdateDownload();
        }
    });
}

void ConnectionController::OpenUpdateDownload()
{
    if (m_connected) {
        Disconnect(false);
    }
    m_urlOpener.Open(m_site.updateUrl);
}

bool ConnectionController::MeasureResponseTimes()
{
    QStringList addresses;
    std::set<QString> seen;
    for (int i = 0; i < m_serverList.GetCount(); ++i) {
        const ServerInfo* server = m_serverList.GetAt(i);
        if (server->responseTime == -1 && seen.insert(server->destIp).second) {
            addresses << server->destIp;
        }
    }
    m_pingAddresses = std::make_shared<const QStringList>(addresses);
    if (addresses.isEmpty()) {
        return true;
    }
    return m_parts.ping->Start({ m_window.receiver, m_window.ping }, m_pingAddresses);
}

bool ConnectionController::ApplyResponseTimes(const ResponseTimes& results)
{
    bool unmeasured = false;
    for (int i = 0; i < m_serverList.GetCount(); ++i) {
        ServerInfo* server = m_serverList.GetAt(i);
        const auto found = results.find(server->destIp);
        if (found != results.end()) {
            server->responseTime = found->second;
        } else {
            unmeasured = true;
        }
    }
    m_views.UpdateAllViews(UpdateHint::ResponseTimesChanged);
    m_pingAddresses.reset();
    return unmeasured;
}
