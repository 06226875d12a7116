/*
 * Puts the program's icon in the notification area and turns its clicks and menu commands into
 * calls or signals. Connect and Change Proxy go to the tool strip's logic and Disconnect to the
 * controller, while showing, hiding and exiting leave as signals for the owner to act on. The
 * controller and the logic are held by reference, so both must outlive this object.
 */
#include "ui/SystemTray.h"

#include "app/StringTable.h"
#include "control/ConnectionController.h"
#include "control/ToolStripLogic.h"
#include "ui/BuiltInPictures.h"

#include <QIcon>

namespace {

// The pictures are registered before a path to them is used. A state outside the two handled cases
// gets the disconnected padlock.
QIcon padlock(ConnectionState state)
{
    BuiltInPictures::Register();
    switch (state) {
    case ConnectionState::Encrypted:
        return QIcon(QStringLiteral(":/pictures/tray-connected.png"));
    case ConnectionState::Unencrypted:
        return QIcon(QStringLiteral(":/pictures/tray-unencrypted.png"));
    case ConnectionState::Disconnected:
        break;
    }
    return QIcon(QStringLiteral(":/pictures/tray-disconnected.png"));
}

} // namespace

SystemTray::SystemTray(ConnectionController& controller, ToolStripLogic& toolStrip, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
{
    // First, for the trays whose click opens the menu: the window must never be out of reach.
    m_menu.addAction(QStringLiteral("Show Sarvelo Vezedevu"), this, &SystemTray::ShowWindowRequested);
    m_menu.addSeparator();
    m_connect = m_menu.addAction(QStringLiteral("Connect"), this, [&toolStrip] { toolStrip.OnConnect(); });
    m_disconnect = m_menu.addAction(QStringLiteral("Disconnect"), this, [this] {
        // A standing connection is closed, an attempt still under way is stopped; UpdateMenu
        // enables the command in both cases.
        if (m_controller.IsConnected()) {
            m_controller.Disconnect(false);
        } else {
            m_controller.StopAttempt();
        }
    });
    m_changeProxy = m_menu.addAction(QStringLiteral("Change Proxy"), this, [&toolStrip] { toolStrip.ChangeProxy(); });
    m_menu.addAction(QStringLiteral("Hide (CTRL+ALT+H)"), this, &SystemTray::HideRequested);
    m_menu.addAction(QStringLiteral("Exit"), this, &SystemTray::ExitRequested);
    m_menu.setDefaultAction(m_connect);
    connect(&m_menu, &QMenu::aboutToShow, this, &SystemTray::UpdateMenu);
    // Can run only now, as it uses the three action pointers set above.
    UpdateMenu();

    m_icon.setContextMenu(&m_menu);
    // StatusNotifier trays (KDE, GNOME's AppIndicator, most panels) send a click as Trigger and
    // never DoubleClick; XEmbed trays send both.
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            Q_EMIT ShowWindowRequested();
        }
    });
    ShowConnectionState(ConnectionState::Disconnected, {});
}

SystemTray::~SystemTray()
{
    // The icon goes before its menu.
    m_icon.hide();
    // The menu is declared after the icon and so is destroyed before it; without this the icon
    // would still refer to the menu at that moment.
    m_icon.setContextMenu(nullptr);
}

void SystemTray::ShowConnectionState(ConnectionState state, const QString& remoteIp)
{
    const QString name = LoadString(StringId::ProgramName);
    const QString tip = state == ConnectionState::Disconnected ? name + LoadString(StringId::Disconnected)
                                                               : name + QStringLiteral(" - ") + remoteIp;
    m_icon.setIcon(padlock(state));
    m_icon.setToolTip(tip.left(MaxTooltipLength));
    UpdateMenu();
}

void SystemTray::UpdateMenu()
{
    const bool connected = m_controller.IsConnected();
    // While a connection is up or being made, Disconnect stops it.
    m_connect->setEnabled(!connected && !m_controller.IsAttempting());
    m_disconnect->setEnabled(connected || m_controller.IsAttempting());
    // Changing needs a second server to go to: with one in the list the command stays disabled
    // even while connected.
    m_changeProxy->setEnabled(connected && m_controller.Servers().GetCount() > 1);
}
