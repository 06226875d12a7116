/*
 * Drives a connection through a local proxy that forwards either straight to the server or into a
 * tunnel. Connect starts both, tunnel reports come back through onTunnelUp and onTunnelDown, and
 * finishConnect holds the result until the local proxy has reported. m_busy alone means a first
 * attempt; m_busy together with m_connected means a change of server, during which the old
 * connection goes on and a second tunnel waits in m_nextTunnel. Replaced or dropped tunnels move
 * to m_oldTunnels until they are idle. SetMainWindow has to be called before the first Connect, or
 * reports of the current tunnel are dropped.
 */
#include "control/ConnectionController.h"

#include "app/DebugTrace.h"
#include "app/Log.h"
#include "app/SettingsManager.h"
#include "platform/IClock.h"
#include "platform/IUrlOpener.h"

#include <set>

namespace {

// How long an old tunnel may carry the connections that were open when the server changed.
constexpr std::chrono::minutes OldTunnelLimit { 2 };

} // namespace

// Members are initialised in the order of their declaration, not of this list, so m_site and
// m_parts have to be declared before the members built from them. The browser part stays owned by
// m_parts, and others get a bare pointer to it.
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
    , m_urlOpener(urlOpener)
    , m_site(std::move(site))
    , m_parts(std::move(parts))
    , m_serverList(std::move(hostKeyFolder))
    // The session and the commands take their parts over.
    , m_service(settings,
                ui,
                clock,
                m_site,
                std::move(m_parts.exchange),
                std::move(m_parts.updateCheck),
                m_parts.browsers.get(),
                { [this](const QByteArray& list) { loadServerList(list); }, [this] { OpenUpdateDownload(); } })
    , m_commands(settings,
                 views,
                 ui,
                 urlOpener,
                 m_site.helpUrl,
                 std::move(m_parts.launchOpenVpn),
                 std::move(m_parts.firefoxExtension),
                 [this] { Disconnect(false); })
    , m_totalSeconds(static_cast<int32_t>(settings.statsTotalTime))
    , m_browsers(settings, ui, m_parts.browsers.get())
    , m_tunnel(makeServerTunnel(std::move(m_parts.tunnel)))
    , m_title(LoadString(StringId::ProgramName))
{
}

ConnectionController::~ConnectionController()
{
    // Comes first, so that no attempt still under way can point the browsers again after they are
    // given back.
    StopWorkers();
    // Whatever way the program ends, the browsers are not left on a proxy that is gone.
    m_browsers.GiveBack();
}

void ConnectionController::SetMainWindow(MainWindow window)
{
    m_window = window;
    m_service.SetListeners(window.receiver, window.exchange, window.updateCheck);
}

void ConnectionController::setTitle(const QString& suffix)
{
    m_title = LoadString(StringId::ProgramName) + suffix;
    m_views.SetTitle(m_title);
}

QString ConnectionController::EncryptionButtonText() const
{
    // The text names what a click would do, not the present mode.
    return m_settings.proxyMode == ProxyMode::Tunnel ? QStringLiteral("Disable Encryption")
                                                     : QStringLiteral("Enable Encryption");
}

// Each handler passes on which tunnel reports, since up to two live ones and several old ones can
// exist at the same time.
std::unique_ptr<ServerTunnel> ConnectionController::makeServerTunnel(std::unique_ptr<ITunnel> tunnel)
{
    return std::make_unique<ServerTunnel>(
        std::move(tunnel),
        ServerTunnel::Handlers { [this](ServerTunnel& from, uint16_t localPort, const ServerInfo& server) {
                                    onTunnelUp(from, localPort, server);
                                },
                                 [this](ServerTunnel& from) { onTunnelDown(from); } });
}

// The current tunnel's report goes to the window's listener, the next tunnel's completes a change
// of server. A tunnel already in m_oldTunnels matches neither and its report is ignored.
void ConnectionController::onTunnelUp(ServerTunnel& from, uint16_t localPort, const ServerInfo& server)
{
    if (&from == m_tunnel.get() && m_window.tunnel) {
        m_window.tunnel->OnTunnelUp(localPort, server);
    } else if (&from == m_nextTunnel.get()) {
        finishChange(localPort, server);
    }
}

void ConnectionController::onTunnelDown(ServerTunnel& from)
{
    if (&from == m_tunnel.get() && m_window.tunnel) {
        m_window.tunnel->OnTunnelDown();
    } else if (&from == m_nextTunnel.get()) {
        // Copied before endChange, which clears m_attempt.
        const QString target = m_attempt ? m_attempt->remoteIp : QString();
        LogError(QStringLiteral("The change of server to %1 failed; the connection to %2 stays")
                     .arg(target, m_currentServer.remoteIp));
        // Ended before the text is shown, so that a command given while it is on screen no longer
        // finds the controller busy.
        endChange();
        m_ui.ShowText(QStringLiteral("Could not connect to the server %1. The connection to %2 goes on.")
                          .arg(target, m_currentServer.remoteIp),
                      QStringLiteral("Change Proxy"),
                      {});
    }
}

// True means that an attempt has begun; the connection stands only once connectedUpdate has run.
bool ConnectionController::Connect(const ServerInfo* server)
{
    // Tested before m_switching is touched, so that a refused call does not disturb a change of
    // server under way.
    if (m_busy) {
        return false;
    }
    m_switching = false;
    if (!server) {
        DebugTrace(QStringLiteral("Null ServerInfo when trying connect \n"));
        LogFatal(
            QStringLiteral("CSVODoc::Connect(ServerInfo * Info) Connect failded Null ServerInfo when trying connect"));
        // A change of server that finds none leaves the connection as it is.
        return false;
    }
    pruneOldTunnels();
    // The record may live in the list, which a later exchange replaces.
    const ServerInfo target = *server;
    if (m_connected) {
        return changeServer(target);
    }
    m_busy = true;
    m_views.UpdateAllViews(UpdateHint::StateChanged);
    // Remembered so that OnTunnelUp can tell this attempt's tunnel from one started earlier.
    m_attempt = target;
    LogInfo(QStringLiteral("CSVODoc::Connect(ServerInfo * Info) Connect started server:") + target.destIp);
    const InternalProxyInfo internalProxy = m_settings.GetInternalProxy();
    m_connectionSeconds = 0;
    if (m_settings.proxyMode == ProxyMode::Direct) {
        // Has to come before finishConnect, which reads m_localProxyStarting to know whether to
        // wait.
        startLocalProxy(target.remoteIp, target.port);
        finishConnect(target);
        return true;
    }
    // The parent is the tunnel's local end, which listens on the loopback address.
    startLocalProxy(QStringLiteral("127.0.0.1"), static_cast<uint16_t>(m_settings.localPort));
    // The attempt stays pending after this: m_busy holds until the tunnel's report is accepted or
    // Disconnect gives the attempt up.
    m_tunnel->Start(
        target, static_cast<uint16_t>(m_settings.localPort), internalProxy, m_settings.useAlternativeSshPort);
    return true;
}

// m_connected and m_currentServer keep describing the old server until connectedUpdate, so a
// change that fails has nothing to restore.
bool ConnectionController::changeServer(const ServerInfo& target)
{
    m_busy = true;
    m_switching = true;
    m_attempt = target;
    m_views.UpdateAllViews(UpdateHint::StateChanged);
    LogInfo(QStringLiteral("CSVODoc::Connect(ServerInfo * Info) change of server started server:") + target.destIp);
    // Without a tunnel, giving the local proxy another parent is the whole change.
    if (m_settings.proxyMode == ProxyMode::Direct) {
        startLocalProxy(target.remoteIp, target.port);
        finishConnect(target);
        return true;
    }
    std::unique_ptr<ITunnel> tunnel = m_parts.makeTunnel ? m_parts.makeTunnel() : nullptr;
    if (!tunnel) {
        LogError(QStringLiteral("No tunnel for a change of server"));
        // The connection itself is untouched; only the marks of the change are taken back.
        endChange();
        return false;
    }
    // Stored before Start, because a report is recognised only by comparing its sender with
    // m_nextTunnel.
    m_nextTunnel = makeServerTunnel(std::move(tunnel));
    // Any free port: the connection's tunnel keeps its own until its connections have finished.
    m_nextTunnel->Start(target, 0, m_settings.GetInternalProxy(), m_settings.useAlternativeSshPort);
    return true;
}

// localPort is the port the new tunnel really got. It was started with port 0, so the configured
// port cannot be used here.
void ConnectionController::finishChange(uint16_t localPort, const ServerInfo& server)
{
    // Our proxy takes new requests to the new tunnel from the moment its file is written.
    startLocalProxy(QStringLiteral("127.0.0.1"), localPort);
    // Has to be called while m_tunnel still is the old tunnel; after the next line it is the new
    // one.
    m_tunnel->Tunnel().Retire(OldTunnelLimit);
    // The new tunnel becomes the current one, the old one moves into the list, and m_nextTunnel is
    // left null, so a later report from the new tunnel takes the ordinary path.
    m_oldTunnels.push_back(std::exchange(m_tunnel, std::move(m_nextTunnel)));
    LogInfo(QStringLiteral("The local proxy now forwards through %1; the tunnel through %2 lets its connections finish")
                .arg(server.destIp, m_currentServer.destIp));
    // Comes last, because it may replace m_currentServer, which the log line above still reads as
    // the old server.
    finishConnect(server);
}

// Leaves m_connected, m_currentServer and the browsers alone. It also works when no next tunnel
// was made, as dropNextTunnel then does nothing.
void ConnectionController::endChange()
{
    dropNextTunnel();
    m_busy = false;
    m_switching = false;
    m_attempt.reset();
    m_views.UpdateAllViews(UpdateHint::StateChanged);
}

void ConnectionController::dropNextTunnel()
{
    if (m_nextTunnel) {
        m_nextTunnel->Tunnel().Stop();
        // Kept rather than destroyed: onTunnelDown gets here from inside this very tunnel's
        // handler, and deleting it would pull the object away under the running call.
        m_oldTunnels.push_back(std::move(m_nextTunnel));
    }
}

// Stops the tunnels but leaves them in the list; pruneOldTunnels removes each one once it is idle.
void ConnectionController::stopOldTunnels()
{
    for (const auto& old : m_oldTunnels) {
        old->Tunnel().Stop();
    }
}

// Called on each connect and each second's tick, which keeps the list from growing with every
// change of server.
void ConnectionController::pruneOldTunnels()
{
    std::erase_if(m_oldTunnels, [](const std::unique_ptr<ServerTunnel>& old) { return old->IsIdle(); });
}

void ConnectionController::startLocalProxy(const QString& parentHost, uint16_t parentPort)
{
    // Remembered so that ResumeAfterStop can start the proxy again with the same parent.
    m_localProxyParentHost = parentHost;
    m_localProxyParentPort = parentPort;
    // The callback has to come after Start has returned true. Were it to come earlier, this
    // assignment would raise the flag again and a connect would wait for a report that had already
    // been given.
    m_localProxyStarting = m_parts.localProxy->Start(parentHost,
                                                     parentPort,
                                                     m_settings.username,
                                                     m_settings.password,
                                                     m_settings.useLocalProxy,
                                                     [this](bool listening) { onLocalProxyListening(listening); });
    if (!m_localProxyStarting) {
        // No callback is awaited after a refused start, so the failure is handled here. The flag
        // is down by then, and a finishConnect that follows goes straight through to
        // connectedUpdate.
        onLocalProxyListening(false);
    }
}

void ConnectionController::finishConnect(const ServerInfo& server)
{
    // Connected means that the browsers can use it: not before our proxy listens.
    if (m_localProxyStarting) {
        // A copy, as the caller's record need not live until the proxy reports.
        m_connectAwaitingProxy = server;
        return;
    }
    connectedUpdate(server);
}

void ConnectionController::onLocalProxyListening(bool listening)
{
    m_localProxyStarting = false;
    if (!listening) {
        // The connection goes on, but no browser is pointed at a port that is not our proxy's: it
        // may be a stranger's.
        m_browsers.GiveBack();
        m_ui.ShowText(
            QStringLiteral("The local proxy on port %1 could not start: %2. The browsers are left as they were.")
                .arg(QString::number(m_parts.localProxy->ListenPort()), m_parts.localProxy->Failure()),
            QStringLiteral("Local proxy"),
            {});
    }
    // A waiting connect is completed even when the proxy failed: the connection then stands, and
    // connectedUpdate points the browsers only if the proxy runs.
    if (m_connectAwaitingProxy) {
        // Emptied before connectedUpdate runs, so that a later report cannot complete the same
        // connect twice.
        connectedUpdate(*std::exchange(m_connectAwaitingProxy, std::nullopt));
    } else if (listening && m_connected && !m_browsers.IsPointed()) {
        // Our proxy is back after a cancelled close.
        m_browsers.Point(m_parts.localProxy->ListenPort());
    }
}

void ConnectionController::connectedUpdate(const ServerInfo& server)
{
    setTitle(LoadString(StringId::ConnectedTo) + server.remoteIp);
    m_connectionSeconds = 0;
    // Posted to the window, whereas the title above is set directly.
    MessageTarget<IControllerViews>(m_window.receiver, &m_views)
        .Post(&IControllerViews::ShowConnectionState,
              m_settings.proxyMode == ProxyMode::Direct ? ConnectionState::Unencrypted : ConnectionState::Encrypted,
              server.remoteIp);
    m_connected = true;
    m_currentServer = server;
    m_settings.SetLastProxy({ server.destIp, server.remoteIp, server.port, server.sshPort, server.country });
    // During a change of server the browsers already point at the local proxy, so they are left as
    // they are.
    if (!m_switching && m_parts.localProxy->IsRunning()) {
        m_browsers.Point(m_parts.localProxy->ListenPort());
    }
    ++m_connectCount;
    m_busy = false;
    m_views.UpdateAllViews(UpdateHint::StateChanged);
    LogSuccess(QStringLiteral("CSVODoc::ConnectedUpdate(ServerInfo * Info) exiting "));
    // Lowered last, because the test before Point still needs it.
    m_switching = false;
}

void ConnectionController::OnTunnelUp(const ServerInfo& server)
{
    // A tunnel that comes up for an attempt the user has given up, or for an earlier one than the
    // attempt under way, is not the connection asked for: nothing may point at it.
    ITunnel& tunnel = m_tunnel->Tunnel();
    // If the user gives up server A and then picks B, a late report for A fails here, because
    // m_attempt already names B. m_busy is needed too, since m_attempt keeps its value after a
    // connect or a disconnect.
    const bool asked = m_busy && m_attempt && m_attempt->destIp == server.destIp && m_attempt->IsSameServer(server)
                       && tunnel.IsConnected();
    if (!asked) {
        LogInfo(QStringLiteral("A tunnel to %1 came up for an abandoned attempt and is not used").arg(server.destIp));
        // The tunnel is stopped only when nothing else can be using it: with an attempt or a
        // connection in place, the same object may be serving that one.
        if (!m_busy && !m_connected && tunnel.IsConnected()) {
            tunnel.Stop();
        }
        return;
    }
    finishConnect(server);
}

void ConnectionController::Disconnect(bool conSwitch)
{
    m_switching = conSwitch;
    LogInfo(QStringLiteral("CSVODoc::disconnect started conSwitch:")
            + (conSwitch ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_busy) {
        m_busy = false;
        // Otherwise the proxy's report would still complete the connect that is being given up.
        m_connectAwaitingProxy.reset();
        if (m_connected) {
            // A change of server: the connection itself ends below.
            dropNextTunnel();
        } else {
            // The attempt under way ends here: a tunnel it would bring up is not wanted any more.
            if (m_settings.proxyMode == ProxyMode::Tunnel) {
                m_tunnel->Tunnel().Stop();
            }
            // This leaves m_connected false, so the block below is skipped for a first attempt.
            disconnectUpdate(conSwitch);
        }
    }
    if (m_connected) {
        if (m_settings.proxyMode == ProxyMode::Direct) {
            LogInfo(QStringLiteral("CSVODoc::disconnect proxy disconnecting"));
            disconnectUpdate(conSwitch);
        } else if (m_tunnel->Tunnel().Stop()) {
            LogSuccess(QStringLiteral("Plink disconnect succesfull"));
            disconnectUpdate(conSwitch);
        }
        m_busy = false;
    }
    // Nothing goes on through an older server either.
    stopOldTunnels();
    LogInfo(QStringLiteral("CSVODoc::disconnect ended"));
}

void ConnectionController::disconnectUpdate(bool switching)
{
    setTitle(LoadString(StringId::Disconnected));
    MessageTarget<IControllerViews>(m_window.receiver, &m_views)
        .Post(&IControllerViews::ShowConnectionState, ConnectionState::Disconnected, QString());
    // The total reaches the settings only at a disconnect; between disconnects it is counted in
    // memory.
    m_settings.statsTotalTime = static_cast<uint32_t>(m_totalSeconds);
    m_connectionSeconds = 0;
    m_connected = false;
    // When switching, the browsers stay pointed for the connection that follows.
    if (!switching) {
        m_browsers.GiveBack();
    }
    m_views.UpdateAllViews(UpdateHint::StateChanged);
}

void ConnectionController::StopWorkers()
{
    m_workersStopped = true;
    m_parts.localProxy->Stop();
    // The proxy has been stopped, so no report is waited for any more.
    m_localProxyStarting = false;
    m_service.PauseExchange();
    // A pass may be waiting out an echo of a silent server: it ends on its own moments later and is
    // joined when the controller goes.
    if (m_parts.ping && m_parts.ping->IsRunning()) {
        m_parts.ping->RequestStop();
    }
    // A connect attempt is given up rather than waited for: closing must not hang on a silent server.
    // A change of server is given up too, or finished when its tunnel already carries the
    // connection; the connection stays until the disconnect.
    if (m_busy && m_connected) {
        // A waiting connect means that finishChange has already made the new tunnel the current
        // one. Completing it brings m_currentServer into line, while endChange would leave it
        // naming the old server.
        if (m_connectAwaitingProxy) {
            connectedUpdate(*std::exchange(m_connectAwaitingProxy, std::nullopt));
        } else {
            endChange();
        }
    } else if (m_busy) {
        Disconnect(false);
    }
    if (m_tunnel->Tunnel().IsRunning()) {
        m_tunnel->Tunnel().Stop();
    }
}

void ConnectionController::WantRetry()
{
    m_retryWanted = true;
    m_views.UpdateAllViews(UpdateHint::StateChanged);
}

void ConnectionController::StopAttempt()
{
    LogInfo(QStringLiteral("CSVODoc the connect attempt was stopped"));
    // Cleared before Disconnect, whose refresh of the views would otherwise still show a retry as
    // wanted.
    m_retryWanted = false;
    if (m_busy) {
        // During a change of server this ends the standing connection too, since Disconnect goes
        // on to its connected part.
        Disconnect(false);
    }
    m_views.UpdateAllViews(UpdateHint::StateChanged);
}

void ConnectionController::ResumeAfterStop()
{
    m_workersStopped = false;
    m_service.ResumeExchange();
    // Otherwise the window would show a connection whose browsers' proxy no longer listens.
    if (m_connected) {
        // Once the proxy reports that it listens, onLocalProxyListening points the browsers again
        // if they were given back meanwhile.
        startLocalProxy(m_localProxyParentHost, m_localProxyParentPort);
    }
}

void ConnectionController::ToggleEncryption()
{
    const bool wasConnected = m_connected;
    if (wasConnected) {
        // Has to run before the mode flips, because Disconnect reads proxyMode to decide whether
        // there is a tunnel to stop. It also clears m_connected, so ConnectLast makes a fresh
        // connection rather than a change of server.
        Disconnect(true);
    }
    m_settings.proxyMode = m_settings.proxyMode == ProxyMode::Direct ? ProxyMode::Tunnel : ProxyMode::Direct;
    if (wasConnected) {
        // Returns to the same server, because connectedUpdate stored it as the last one.
        ConnectLast();
    } else {
        m_views.UpdateAllViews(UpdateHint::StateChanged);
    }
}

void ConnectionController::OnSecondTick()
{
    // The tick doubles as the clean-up of old tunnels, so they go without another connect.
    pruneOldTunnels();
    ++m_connectionSeconds;
    ++m_totalSeconds;
}

bool ConnectionController::ConnectLast()
{
    const LastProxyInfo last = m_settings.GetLastProxy();
    // The address "empty" marks that no server has been remembered yet.
    if (last.destIp == QLatin1String("empty")) {
        return ConnectLowestPing(nullptr);
    }
    for (int i = 0; i < m_serverList.GetCount(); ++i) {
        const ServerInfo* server = m_serverList.GetAt(i);
        // All five fields have to match: a server listed again with another port counts as a
        // different one.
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
    // A null from the list makes Connect return false, and an existing connection stays as it is.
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

void ConnectionController::loadServerList(const QByteArray& list)
{
    // Sent before Clear, so that views can let go of records that are about to disappear.
    m_views.UpdateAllViews(UpdateHint::ListAboutToLoad);
    m_serverList.Clear();
    m_serverList.Load(list);
    m_views.UpdateAllViews(UpdateHint::ListLoaded);
    // Needs the new list in place, since the targets are gathered from it.
    MeasureResponseTimes();
}

void ConnectionController::OpenUpdateDownload()
{
    if (m_connected) {
        // Comes before the page opens, so that the browsers have been given back by then.
        Disconnect(false);
    }
    m_urlOpener.Open(m_site.updateUrl);
}

// Returns true without starting a pass when there is nothing to measure.
bool ConnectionController::MeasureResponseTimes()
{
    std::vector<PingTarget> targets;
    std::set<QString> seen;
    for (int i = 0; i < m_serverList.GetCount(); ++i) {
        const ServerInfo* server = m_serverList.GetAt(i);
        // Takes each address once: three unmeasured records on two addresses give two targets,
        // each with the port of its first record. The time is tested first, so a measured record
        // does not keep a later unmeasured one with the same address out.
        if (server->responseTime == -1 && seen.insert(server->destIp).second) {
            targets.push_back({ server->destIp, server->sshPort });
        }
    }
    const bool none = targets.empty();
    m_pingAddresses = std::make_shared<const std::vector<PingTarget>>(std::move(targets));
    if (none) {
        return true;
    }
    return m_parts.ping->Start({ m_window.receiver, m_window.ping }, m_pingAddresses);
}

// Tells whether the address of some listed server was not among the results. Records that share an
// address all get the same time.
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
    // The panel shows the connected server's copy.
    if (const auto found = results.find(m_currentServer.destIp); m_connected && found != results.end()) {
        // m_currentServer is a separate copy, so updating the list does not reach it.
        m_currentServer.responseTime = found->second;
    }
    m_views.UpdateAllViews(UpdateHint::ResponseTimesChanged);
    // The pass is over, so its target list is let go; the next pass builds its own.
    m_pingAddresses.reset();
    return unmeasured;
}
