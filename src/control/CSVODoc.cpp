/*
 * Carries one connection from request to end, with its state in m_busy, m_connected and
 * m_switching. Connect raises m_busy; in direct mode it calls ConnectedUpdate itself, while in
 * tunnel mode it returns with the attempt pending until ConnectedUpdate or disconnect is called.
 * disconnect stops what the mode uses, and DisconnectUpdate resets the state and the title.
 * m_switching marks a hop from one server to the next, during which the browsers stay pointed.
 * SetMainWindow has to come before the first Connect, because state changes are posted to the
 * window it names.
 */
#include "CSVODoc.h"

#include "CLog.h"
#include "DebugTrace.h"
#include "SettingsManager.h"

// The total time goes on from the stored statistics; DisconnectUpdate writes it back.
CSVODoc::CSVODoc(SettingsManager& settings,
                 IDocumentViews& views,
                 IUserInterface& ui,
                 QString hostKeyFolder,
                 Parts parts)
    : m_settings(settings)
    , m_views(views)
    , m_ui(ui)
    , m_parts(std::move(parts))
    , m_serverList(std::move(hostKeyFolder))
    , m_totalSeconds(static_cast<int32_t>(settings.statsTotalTime))
    , m_title(LoadString(StringId::ProgramName))
{
}

CSVODoc::~CSVODoc()
{
    // The workers end here, while the parts and the message targets they use still exist.
    StopWorkers();
}

void CSVODoc::SetMainWindow(QObject* receiver, ITunnelListener* tunnelListener)
{
    m_tunnelWindow = { receiver, tunnelListener };
    m_stateWindow = { receiver, &m_views };
}

void CSVODoc::setTitle(const QString& suffix)
{
    m_title = LoadString(StringId::ProgramName) + suffix;
    m_views.SetTitle(m_title);
}

QString CSVODoc::EncryptionButtonText() const
{
    // The text names what a click would do, not the present state: mode 0 is the tunnel, so it
    // offers to disable encryption.
    return m_settings.proxyMode == 0 ? QStringLiteral("Disable Encryption") : QStringLiteral("Enable Encryption");
}

// True means that the attempt is under way, not that the connection stands; only direct mode is
// connected on return.
bool CSVODoc::Connect(const ServerInfo* server)
{
    m_switching = false;
    if (m_busy) {
        return false;
    }
    if (m_connected) {
        disconnect(true);
        m_switching = true;
    }
    m_busy = true;
    m_views.UpdateAllViews(UpdateHint::StateChanged);
    if (!server) {
        DebugTrace(QStringLiteral("Null ServerInfo when trying connect \n"));
        LogFatal(
            QStringLiteral("CSVODoc::Connect(ServerInfo * Info) Connect failded Null ServerInfo when trying connect"));
        m_busy = false;
        return false;
    }
    // The record may live in the list, which a later exchange replaces.
    const ServerInfo target = *server;
    LogInfo(QStringLiteral("CSVODoc::Connect(ServerInfo * Info) Connect started server:") + target.destIp);
    const InternalProxyInfo internalProxy = m_settings.GetInternalProxy();
    m_connectionSeconds = 0;
    const bool allInterfaces = m_settings.useLocalProxy != 0;
    if (m_settings.proxyMode != 0) {
        // In direct mode the local proxy's parent is the server itself, so there is no tunnel to
        // wait for and the connection counts as made at once.
        m_parts.localProxy->Start(
            target.remoteIp, target.port, m_settings.username, m_settings.password, allInterfaces);
        ConnectedUpdate(target);
        return true;
    }
    // In a switch the local proxy keeps running: its parent is the tunnel's loopback port, which
    // is the same for the next server.
    if (!m_switching) {
        m_parts.localProxy->Start(QString::fromUtf16(LocalProxyHost),
                                  static_cast<uint16_t>(m_settings.localPort),
                                  m_settings.username,
                                  m_settings.password,
                                  allInterfaces);
    }
    // Read before Start, which may itself change what the tunnel reports.
    const bool tunnelIdle = !m_parts.tunnel->IsRunning() && !m_parts.tunnel->IsConnected();
    const bool started = m_parts.tunnel->Start(m_tunnelWindow,
                                               target,
                                               static_cast<uint16_t>(m_settings.localPort),
                                               internalProxy,
                                               m_settings.useAlternativeSshPort != 0);
    // A tunnel that cannot even start (no usable key) would leave the connect pending for ever:
    // it fails like any other attempt. A busy tunnel reports its own attempt.
    if (!started && tunnelIdle) {
        m_tunnelWindow.Post(&ITunnelListener::OnTunnelDown);
    }
    return true;
}

void CSVODoc::ConnectedUpdate(const ServerInfo& server)
{
    setTitle(LoadString(StringId::ConnectedTo) + server.remoteIp);
    m_connectionSeconds = 0;
    // The state is 0 for disconnected, 1 for connected through the tunnel and 2 for connected
    // directly.
    m_stateWindow.Post(&IDocumentViews::ShowConnectionState, m_settings.proxyMode != 0 ? 2 : 1, server.remoteIp);
    m_connected = true;
    m_currentServer = server;
    // ConnectLast later compares these same five fields to find the server in the list again.
    m_settings.SetLastProxy({ server.destIp, server.remoteIp, server.port, server.sshPort, server.country });
    if (!m_switching && m_parts.browsers
        && !m_parts.browsers->SetProxy(m_settings.setIeProxy != 0,
                                       m_settings.setFfProxy != 0,
                                       m_settings.setDialupProxy != 0,
                                       QString::fromUtf16(LocalProxyHost),
                                       QString::fromUtf16(LocalProxyPort))) {
        LogSuccess(QStringLiteral("CSVODoc::ConnectedUpdate(ServerInfo * Info) setting proxy failed"));
    }
    ++m_connectCount;
    m_busy = false;
    m_views.UpdateAllViews(UpdateHint::StateChanged);
    LogSuccess(QStringLiteral("CSVODoc::ConnectedUpdate(ServerInfo * Info) exiting "));
    // Lowered last, because the browser step above still reads it.
    m_switching = false;
}

void CSVODoc::disconnect(bool conSwitch)
{
    m_switching = conSwitch;
    LogInfo(QStringLiteral("CSVODoc::disconnect started conSwitch:")
            + (conSwitch ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_busy) {
        m_busy = false;
        // DisconnectUpdate clears m_connected, so an attempt ended here skips the block below.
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

void CSVODoc::DisconnectUpdate(bool switching)
{
    setTitle(LoadString(StringId::Disconnected));
    m_stateWindow.Post(&IDocumentViews::ShowConnectionState, 0, QString());
    // The running total reaches the settings only here; OnSecondTick counts in memory.
    m_settings.statsTotalTime = static_cast<uint32_t>(m_totalSeconds);
    m_connectionSeconds = 0;
    m_connected = false;
    // When switching, the browsers stay pointed at the local proxy, which the next connection uses
    // as well.
    if (!switching && m_parts.browsers) {
        const bool restored = m_parts.browsers->DisableProxy(m_settings.setIeProxy != 0, m_settings.setFfProxy != 0);
        LogInfo(restored ? QStringLiteral("SVODoc::DisconnectUpdate proxy disabled")
                         : QStringLiteral("SVODoc::DisconnectUpdate proxy disabling failed"));
    }
    m_views.UpdateAllViews(UpdateHint::StateChanged);
}

void CSVODoc::StopWorkers()
{
    m_parts.localProxy->Stop();
    if (m_parts.tunnel->IsRunning()) {
        m_parts.tunnel->Join();
    }
}

void CSVODoc::ToggleEncryption()
{
    const bool wasConnected = m_connected;
    if (wasConnected) {
        // Has to run before the mode flips, because disconnect reads proxyMode to decide whether
        // there is a tunnel to stop. The following Connect clears m_switching again, so the local
        // proxy is started anew with the parent of the new mode.
        disconnect(true);
    }
    m_settings.proxyMode = m_settings.proxyMode != 0 ? 0 : 1;
    if (wasConnected) {
        ConnectLast();
    } else {
        m_views.UpdateAllViews(UpdateHint::StateChanged);
    }
}

void CSVODoc::OnSecondTick()
{
    // Neither counter looks at m_connected: the caller decides when a second counts.
    ++m_connectionSeconds;
    ++m_totalSeconds;
}

bool CSVODoc::ConnectLast()
{
    const LastProxyInfo last = m_settings.GetLastProxy();
    // The address "empty" marks that no server has been remembered yet; the fastest one is taken
    // instead.
    if (last.destIp == QLatin1String("empty")) {
        return ConnectLowestPing(nullptr);
    }
    for (int i = 0; i < m_serverList.GetCount(); ++i) {
        const ServerInfo* server = m_serverList.GetAt(i);
        // All five fields have to match. A server that kept its address but moved from sshPort 22
        // to 443 is not found, and the user gets the message below.
        if (server->destIp == last.destIp && server->country == last.country && server->port == last.port
            && server->remoteIp == last.remoteIp && server->sshPort == last.sshPort) {
            LogInfo(QStringLiteral("Connecting last proxy server"));
            return Connect(server);
        }
    }
    m_ui.ShowMessage(StringId::CantConnectLast, StringId::ErrorCaption);
    return false;
}

bool CSVODoc::ConnectLowestPing(const ServerInfo* exclude)
{
    LogInfo(QStringLiteral("Connecting lower ping proxy server"));
    // A null from the list is passed on as it is; Connect logs it and returns false.
    return Connect(m_serverList.GetLowestPingServer(exclude));
}

bool CSVODoc::ConnectRandom(const ServerInfo* exclude)
{
    LogInfo(QStringLiteral("Connecting random proxy server"));
    return Connect(m_serverList.GetRandomServer(exclude));
}

bool CSVODoc::ConnectRandomByCountry(const QString& country, const ServerInfo* exclude)
{
    LogInfo(QStringLiteral("Connecting random by country proxy server"));
    return Connect(m_serverList.GetRandomServerByCountry(country, exclude));
}
