#pragma once

#include "control/IControllerViews.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class ConnectionController;
class ToolStripLogic;

/**
 * The notification-area icon: a padlock per connection state, the tooltip, and the menu with
 * Connect, Disconnect, Change Proxy, Hide and Exit. Where no tray exists yet, Qt shows the icon
 * once one appears, and again when the tray's host restarts.
 */
class SystemTray final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemTray)

public:
    static constexpr int MaxTooltipLength = 127;

    SystemTray(ConnectionController& controller, ToolStripLogic& toolStrip, QObject* parent);
    ~SystemTray() override;

    /** 1 connected through the tunnel, 2 connected without encryption, 0 disconnected. */
    void ShowConnectionState(ConnectionState state, const QString& remoteIp);
    /** Shows the icon now, or as soon as a tray exists. */
    void Show() { m_icon.show(); }
    void Hide() { m_icon.hide(); }
    bool IsShown() const { return m_icon.isVisible(); }
    static bool Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

    QSystemTrayIcon& Icon() { return m_icon; }
    QMenu& Menu() { return m_menu; }
    /** Enables the menu's commands by the controller's rules; also done whenever the menu opens. */
    void UpdateMenu();

Q_SIGNALS:
    void ShowWindowRequested();
    void HideRequested();
    void ExitRequested();

private:
    ConnectionController& m_controller;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QAction* m_connect;
    QAction* m_disconnect;
    QAction* m_changeProxy;
};
