#pragma once

#include "CSVODoc.h"
#include "ConsoleUserInterface.h"
#include "ConsoleViews.h"
#include "MainFrameLogic.h"
#include "QtTimerService.h"

#include <memory>

class CliContext;

/** The client without windows: the document with its real parts, behind the main-frame logic. */
class ClientSession final
{
public:
    explicit ClientSession(CliContext& context);
    ~ClientSession();

    CSVODoc& Document() { return *m_document; }

    /** Runs until SIGINT or SIGTERM; then closes as the program does: workers, then the connection. */
    void RunUntilTerminated();

private:
    ConsoleViews m_views;
    ConsoleUserInterface m_ui;
    QtTimerService m_timers;
    MainFrameLogic m_frame;
    std::unique_ptr<CSVODoc> m_document;
};
