#pragma once

#include "control/BrowserPointing.h"
#include "control/ClientCommands.h"
#include "control/IControllerViews.h"
#include "control/IUserInterface.h"
#include "control/ServiceSession.h"
#include "control/ServiceSite.h"
#include "control/ServerTunnel.h"
#include "firefox/client/IFirefoxExtensionInstaller.h"
#include "latency/IPingPass.h"
#include "proxy/IBrowserProxy.h"
#include "proxy/ILocalProxy.h"
#include "service/IServiceExchange.h"
#include "service/IUpdateCheck.h"
#include "service/ServerList.h"
#include "tunnel/ITunnel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class IClock;
class IUrlOpener;
class SettingsManager;

/**
 * The owner of the connection and of every worker. Connects to a chosen server (the
 * local proxy, then the tunnel), points the browsers at the local proxy while connected, keeps
 * the state and statistics, holds the server list and its ping passes, and carries out the
 * windows' commands. The exchanges with the service are its ServiceSession's.
 */
class ConnectionController final
{
public:
    /** The parts the controller owns and drives. */
    struct Parts {
        std::unique_ptr<ITunnel> tunnel;
        // Further tunnels: a change of server builds the new one while the connection's carries on.
        std::function<std::unique_ptr<ITunnel>()> makeTunnel;
        std::unique_ptr<ILocalProxy> localProxy;
        std::unique_ptr<IBrowserProxy> browsers; // none: the browsers are left alone
        std::unique_ptr<IServiceExchange> exchange;
        std::unique_ptr<IUpdateCheck> updateCheck;
        std::unique_ptr<IPingPass> ping;
        // Starts the OpenVPN client elevated, giving back why it refused to; none: nothing to start.
        std::function<QString()> launchOpenVpn;
        // Shared with the browsers' Firefox target, which speaks to the extension only while it is installed.
        std::shared_ptr<IFirefoxExtensionInstaller> firefoxExtension; // none: no extension to offer
    };

    using Site = ServiceSite;

    /** The main window: it receives every worker's messages. */
    struct MainWindow {
        QObject* receiver = nullptr;
        ITunnelListener* tunnel = nullptr;
        IServiceExchangeListener* exchange = nullptr;
        IPingListener* ping = nullptr;
        IUpdateCheckListener* updateCheck = nullptr;
    };

    ConnectionController(SettingsManager& settings,
                         IControllerViews& views,
                         IUserInterface& ui,
                         const IClock& clock,
                         IUrlOpener& urlOpener,
                         QString hostKeyFolder,
                         Site site,
                         Parts parts);
    ~ConnectionController();
    ConnectionController(const ConnectionController&) = delete;
    ConnectionController& operator=(const ConnectionController&) = delete;

    void SetMainWindow(MainWindow window);

    // The connection.
    /**
     * Connects to server; while connected, changes to it: the new tunnel comes up beside the
     * one in use, which the pages go on using until then, and a new one that fails changes nothing.
     */
    bool Connect(const ServerInfo* server);
    /** The tunnel came up: the attempt under way is established, unless it is not the one asked for. */
    void OnTunnelUp(const ServerInfo& server);
    void Disconnect(bool conSwitch);
    /**
     * Ends the local proxy and stops the workers, giving up a connect attempt; used when the
     * program closes. An established tunnel stays until the disconnect.
     */
    void StopWorkers();
    /** Closing was cancelled: a connection still up gets its local proxy back, as it was. */
    void ResumeAfterStop();
    /** Between StopWorkers and ResumeAfterStop: the program is closing, unless the user calls it off. */
    bool WorkersStopped() const { return m_workersStopped; }
    /** Flips between the encrypted and the direct mode; reconnects when connected. */
    void ToggleEncryption();
    /** One second of the connection's clock: the statistics. */
    void OnSecondTick();

    // The choice of server.
    bool ConnectLast();
    bool ConnectLowestPing(const ServerInfo* exclude);
    bool ConnectRandom(const ServerInfo* exclude);
    bool ConnectRandomByCountry(const QString& country, const ServerInfo* exclude);

    ServiceSession& Service() { return m_service; }

    ClientCommands& Commands() { return m_commands; }

    /** Leaves for the update's download page, disconnecting first. */
    void OpenUpdateDownload();

    // The ping passes.
    bool MeasureResponseTimes();
    /** @return whether a server of the list is still unmeasured */
    bool ApplyResponseTimes(const ResponseTimes& results);

    bool IsConnected() const { return m_connected; }
    bool IsBusy() const { return m_busy; }
    /** A connection is wanted but not up: an attempt is under way or its retry waits. */
    bool IsAttempting() const { return m_busy || m_retryWanted; }
    /** A retry of the attempt follows after its delay (the window's timer). */
    void WantRetry();
    /** The retry's time has come. @return whether it is still wanted */
    bool TakeRetry() { return std::exchange(m_retryWanted, false); }
    /** Gives up the attempt under way and its retry: the user stopped it. */
    void StopAttempt();
    bool IsSwitching() const { return m_switching; }
    int ConnectCount() const { return m_connectCount; }
    int ConnectionSeconds() const { return m_connectionSeconds; }
    int TotalSeconds() const { return m_totalSeconds; }
    const ServerInfo& CurrentServer() const { return m_currentServer; }
    QString Title() const { return m_title; }
    /** The encryption button's text for the current mode. */
    QString EncryptionButtonText() const;

    ServerList& Servers() { return m_serverList; }
    const ServerList& Servers() const { return m_serverList; }
    SettingsManager& Settings() { return m_settings; }

private:
    void connectedUpdate(const ServerInfo& server);
    void disconnectUpdate(bool switching);
    void loadServerList(const QByteArray& list);
    void setTitle(const QString& suffix);
    /** Starts our proxy, or has it follow the new parent; the browsers follow once it listens. */
    void startLocalProxy(const QString& parentHost, uint16_t parentPort);
    /** The attempt's connection is up: it counts once our proxy listens (or could not start). */
    void finishConnect(const ServerInfo& server);
    /** When it cannot, the user is told why and no browser is left pointed at its port. */
    void onLocalProxyListening(bool listening);
    std::unique_ptr<ServerTunnel> makeServerTunnel(std::unique_ptr<ITunnel> tunnel);
    void onTunnelUp(ServerTunnel& from, uint16_t localPort, const ServerInfo& server);
    void onTunnelDown(ServerTunnel& from);
    bool changeServer(const ServerInfo& target);
    /** The new tunnel is up: our proxy moves to it, and the old one lets its connections finish. */
    void finishChange(uint16_t localPort, const ServerInfo& server);
    /** The change of server under way ends; the connection stays as it is. */
    void endChange();
    /** The change's tunnel is given up; whatever it reports later is dropped. */
    void dropNextTunnel();
    void stopOldTunnels();
    void pruneOldTunnels();

    SettingsManager& m_settings;
    IControllerViews& m_views;
    IUserInterface& m_ui;
    IUrlOpener& m_urlOpener;
    const Site m_site;
    Parts m_parts;
    ServerList m_serverList;
    ServiceSession m_service;
    ClientCommands m_commands;
    MainWindow m_window;

    bool m_connected = false;
    bool m_busy = false;
    bool m_retryWanted = false;
    bool m_workersStopped = false;
    bool m_localProxyStarting = false;
    // Up, and waiting for our proxy to listen.
    std::optional<ServerInfo> m_connectAwaitingProxy;
    bool m_switching = false;
    int m_connectCount = 0;
    int m_connectionSeconds = 0;
    int m_totalSeconds = 0;
    ServerInfo m_currentServer;
    std::optional<ServerInfo> m_attempt; // the server being connected to
    BrowserPointing m_browsers;
    // The connection's tunnel; the change of server's under way; older ones letting their
    // connections finish, and given-up ones until they are pruned.
    std::unique_ptr<ServerTunnel> m_tunnel;
    std::unique_ptr<ServerTunnel> m_nextTunnel;
    std::vector<std::unique_ptr<ServerTunnel>> m_oldTunnels;
    // The local proxy's last parent, to start it again the same way.
    QString m_localProxyParentHost;
    uint16_t m_localProxyParentPort = 0;
    QString m_title;
    // The servers of the ping pass under way; the pass reads them until it ends.
    std::shared_ptr<const std::vector<PingTarget>> m_pingAddresses;
};
