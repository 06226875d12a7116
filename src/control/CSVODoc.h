#pragma once

#include "IBrowserProxy.h"
#include "IDocumentViews.h"
#include "ILocalProxy.h"
#include "ITunnel.h"
#include "IUserInterface.h"
#include "ServerList.h"

#include <QObject>
#include <QString>

#include <memory>

class SettingsManager;

/**
 * The document: owner of the connection. Connects to a chosen server (the local proxy, then the
 * tunnel), keeps the state and the statistics, disconnects, and points the browsers at the
 * local proxy while connected.
 */
class CSVODoc final
{
public:
    /** The parts the document owns and drives. */
    struct Parts {
        std::unique_ptr<ITunnel> tunnel;
        std::unique_ptr<ILocalProxy> localProxy;
        std::unique_ptr<IBrowserProxy> browsers; // none: the browsers are left alone
    };

    static constexpr const char16_t* LocalProxyHost = u"127.0.0.1";
    static constexpr const char16_t* LocalProxyPort = u"8318";

    CSVODoc(SettingsManager& settings, IDocumentViews& views, IUserInterface& ui, QString hostKeyFolder, Parts parts);
    ~CSVODoc();
    CSVODoc(const CSVODoc&) = delete;
    CSVODoc& operator=(const CSVODoc&) = delete;

    /** The main window, which receives the workers' messages and the state message. */
    void SetMainWindow(QObject* receiver, ITunnelListener* tunnelListener);

    bool Connect(const ServerInfo* server);
    void ConnectedUpdate(const ServerInfo& server);
    void disconnect(bool conSwitch);
    void DisconnectUpdate(bool switching);
    /** Ends the local proxy and waits for the workers; used when the program closes. */
    void StopWorkers();
    /** Flips between the encrypted and the direct mode; reconnects when connected. */
    void ToggleEncryption();
    /** One second of the connection's clock: the statistics. */
    void OnSecondTick();

    /** Connects to the remembered last server. */
    bool ConnectLast();
    bool ConnectLowestPing(const ServerInfo* exclude);
    bool ConnectRandom(const ServerInfo* exclude);
    bool ConnectRandomByCountry(const QString& country, const ServerInfo* exclude);

    bool IsConnected() const { return m_connected; }
    bool IsDisconnected() const { return !m_connected; }
    bool IsBusy() const { return m_busy; }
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
    void setTitle(const QString& suffix);

    SettingsManager& m_settings;
    IDocumentViews& m_views;
    IUserInterface& m_ui;
    Parts m_parts;
    ServerList m_serverList;
    MessageTarget<ITunnelListener> m_tunnelWindow;
    MessageTarget<IDocumentViews> m_stateWindow;

    bool m_connected = false;
    bool m_busy = false;
    bool m_switching = false;
    int m_connectCount = 0;
    int m_connectionSeconds = 0;
    int m_totalSeconds = 0;
    ServerInfo m_currentServer;
    QString m_title;
};
