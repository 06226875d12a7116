#pragma once

#include "cli/ConsoleUserInterface.h"
#include "cli/ConsoleViews.h"
#include "control/ConnectionController.h"
#include "control/MainWindowLogic.h"
#include "control/QtTimerService.h"

#include <functional>
#include <memory>

class CliContext;

/**
 * The client without windows: the connection controller with its real parts behind the main window's logic,
 * printing to the console. At start it first gives back browser settings a crash left behind.
 */
class ClientSession final
{
public:
    struct Options {
        bool redirectBrowsers = true;
        std::optional<std::pair<QString, QString>> credentials; // from the command line
        bool watchSleep = false; // disconnect while the machine sleeps, as the window does
        int reconnectAfterWake = MainWindowLogic::ReconnectAfterResumeDelay; // milliseconds
    };

    ClientSession(CliContext& context, const Options& options);
    ~ClientSession();

    ConnectionController& Controller() { return *m_controller; }
    MainWindowLogic& WindowLogic() { return m_windowLogic; }
    /** Told of every update of the views. */
    void Observe(std::function<void(UpdateHint)> observer) { m_views.observer = std::move(observer); }

    /**
     * Starts the first exchange and runs until SIGINT or SIGTERM, or until the program closes
     * itself; then closes as the program does: workers, then the connection.
     * @return the exit code
     */
    int Run();

private:
    ConsoleViews m_views;
    ConsoleUserInterface m_ui;
    QtTimerService m_timers;
    MainWindowLogic m_windowLogic;
    std::unique_ptr<ConnectionController> m_controller;
    bool m_watchSleep = false;
};
