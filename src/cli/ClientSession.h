#pragma once

#include "CSVODoc.h"
#include "ConsoleUserInterface.h"
#include "ConsoleViews.h"
#include "MainFrameLogic.h"
#include "QtTimerService.h"

#include <functional>
#include <memory>

class CliContext;

/**
 * The client without windows: the document with its real parts behind the main-frame logic,
 * printing to the console. At start it first gives back browser settings a crash left behind.
 */
class ClientSession final
{
public:
    struct Options {
        bool redirectBrowsers = true;
        std::optional<std::pair<QString, QString>> credentials; // from the command line
    };

    ClientSession(CliContext& context, const Options& options);
    ~ClientSession();

    CSVODoc& Document() { return *m_document; }
    MainFrameLogic& Frame() { return m_frame; }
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
    MainFrameLogic m_frame;
    std::unique_ptr<CSVODoc> m_document;
};
