/*
 * Wires console views, user interface and window logic to one connection controller and runs them
 * under Qt's event loop. The constructor joins the parts, which refer to each other; Run starts
 * the logic, waits for the loop to end and then shuts down. A termination signal ends the loop
 * with exit code 0.
 */
#include "cli/ClientSession.h"

#include "app/KeyFolder.h"
#include "cli/CliContext.h"
#include "frontend/ClientParts.h"
#include "platform/linux/LogindSleepWatcher.h"
#include "platform/linux/TerminationSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <optional>

// The views are built before m_controller, so their count function tests for null and reports 0
// servers until the controller exists.
ClientSession::ClientSession(CliContext& context, const Options& options)
    : m_views(context.out, [this] { return m_controller ? m_controller->Servers().GetCount() : 0; })
    , m_ui(context.err, { context.deployment.baseUrl, context.deployment.accessKey, context.deployment.caBundle })
    , m_windowLogic(m_views, m_timers, m_ui, options.reconnectAfterWake)
    , m_watchSleep(options.watchSleep)
{
    if (options.credentials) {
        m_ui.OfferCredentials(
            { options.credentials->first, options.credentials->second, context.settings->GetInternalProxy() });
    }
    ConnectionController::Parts parts = ClientParts::Make(
        context,
        [this](const QString& text, const QString& caption) { m_ui.ShowText(text, caption, {}); },
        options.redirectBrowsers);
    m_controller = std::make_unique<ConnectionController>(*context.settings,
                                                          m_windowLogic,
                                                          m_ui,
                                                          context.clock,
                                                          context.urlOpener,
                                                          KeyFolder::Path(context.workingFolder),
                                                          ClientParts::SiteOf(context),
                                                          std::move(parts));
    // The controller takes the logic by reference, so the logic has to exist first and learns of
    // the controller only here, before Run calls Start.
    m_windowLogic.Attach(*m_controller);
}

ClientSession::~ClientSession() = default;

int ClientSession::Run()
{
    TerminationSignals termination;
    QObject::connect(
        &termination, &TerminationSignals::Received, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    // Declared outside the if so that the watcher lives through the whole event loop, not just to
    // the end of that block.
    std::optional<LogindSleepWatcher> sleepWatcher;
    if (m_watchSleep) {
        m_windowLogic.WatchSleep(sleepWatcher.emplace());
    }
    // Inside the event loop, so that closing at once (a refused login) ends it.
    QTimer::singleShot(0, &m_windowLogic, [this] { m_windowLogic.Start(); });
    const int exitCode = QCoreApplication::exec();

    m_controller->StopWorkers();
    // IsBusy is tested as well, so that an exchange still under way is ended too, not only an
    // established connection.
    if (m_controller->IsConnected() || m_controller->IsBusy()) {
        m_controller->Disconnect(false);
    }
    return exitCode;
}
