#pragma once

#include "control/ConnectionController.h"
#include "control/IControllerViews.h"
#include "control/MainWindowLogic.h"
#include "control/QtTimerService.h"
#include "control/WindowHiding.h"
#include "ui/GuiUserInterface.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ConnectionPanel;
class ExitDialog;
class IClock;
class IUrlOpener;
class ProgramContext;
class SettingsManager;
class ServerListView;
class StatusBar;
class SystemTray;
class ToolStrip;

/**
 * The program's only window: the tool strip along the top, the server list, the connection
 * panel on the right and the status bar, with its icon in the notification area. Every worker's
 * message reaches the controller through its logic; the window itself only draws and asks.
 */
class MainWindow final : public QWidget, public IControllerViews
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr int ClientWidth = 750;
    static constexpr int ClientHeight = 500;
    static constexpr int MinimumHeight = ClientHeight / 2 + 80;
    static constexpr int MaximumHeight = 1000;

    /** What the window's controller works with besides its parts. */
    struct Environment {
        SettingsManager& settings;
        const IClock& clock;
        IUrlOpener& urlOpener;
        QString keyFolder;
        ConnectionController::Site site;
    };
    /** Makes the controller's parts; they may report to the window's user interface. */
    using PartsMaker = std::function<ConnectionController::Parts(IUserInterface& ui)>;

    /** The window of the program, with the real parts. */
    explicit MainWindow(ProgramContext& context);
    MainWindow(Environment environment, const PartsMaker& makeParts);
    ~MainWindow() override;

    // The controller's views.
    void SetTitle(const QString& title) override;
    void UpdateAllViews(UpdateHint hint) override;
    void ShowConnectionState(ConnectionState state, const QString& remoteIp) override;
    /** On the status bar; its place shows the version while nothing is under way. */
    void ShowActivity(const QString& text) override;

    /** Shown again and in front, with its tray icon: restored, or maximised when it was. */
    void ComeForward();
    /** Started with the system and living in the tray: runs without showing the window. */
    void StartHidden();
    /** CTRL+ALT+H: hides window and icon, or brings them back. */
    void OnHotKey();
    /** The program is told to end (log-out, shut-down): it leaves as on Exit, without asking. */
    void EndWithoutAsking();

    ConnectionController& Controller() { return *m_controller; }
    MainWindowLogic& WindowLogic() { return m_windowLogic; }
    ToolStrip& Tools() { return *m_toolStrip; }
    ServerListView& List() { return *m_list; }
    ConnectionPanel& Panel() { return *m_panel; }
    StatusBar& Status() { return *m_status; }
    SystemTray& Tray() { return *m_tray; }

Q_SIGNALS:
    /** The window has closed for good: the program ends. */
    void Finished();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startOnce();
    void layOut();
    void leaveConnection();
    void minimised();
    void finish(QCloseEvent* event);
    void applyVisibility(WindowHiding::Visibility visibility);

    QtTimerService m_timers;
    GuiUserInterface m_ui;
    MainWindowLogic m_windowLogic;
    std::unique_ptr<ConnectionController> m_controller;
    ToolStrip* m_toolStrip = nullptr;
    ServerListView* m_list = nullptr;
    ConnectionPanel* m_panel = nullptr;
    StatusBar* m_status = nullptr;
    SystemTray* m_tray = nullptr;
    WindowHiding m_hiding;
    bool m_started = false;
    bool m_hotKeyRegistered = false;
    bool m_closeConfirmed = false;
    QPointer<ExitDialog> m_exitQuestion;
};
