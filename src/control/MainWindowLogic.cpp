/*
 * Turns worker reports, timer ticks and sleep events into calls on the controller, and passes view
 * calls on to the real views, using UpdateAllViews as the moment to notice a changed connection.
 * Attach has to come before Start and before a report or timer arrives, because those paths use
 * m_controller and m_toolStrip unchecked; view calls work without a controller. A pending
 * reconnection has three parts, set together in retryConnectionIn: the controller's retry request,
 * the Reconnect timer and the activity text. OnTimer and OnSuspend take all three back.
 */
#include "control/MainWindowLogic.h"

#include "control/ConnectionController.h"

#include <QTime>

using Activity = ActivityLine::Activity;

MainWindowLogic::MainWindowLogic(IControllerViews& views,
                                 ITimerService& timers,
                                 IUserInterface& ui,
                                 int reconnectAfterResume)
    : m_views(views)
    , m_timers(timers)
    , m_ui(ui)
    , m_reconnectAfterResumeDelay(reconnectAfterResume)
{
    m_timers.SetHandler([this](TimerId id) { OnTimer(id); });
}

MainWindowLogic::~MainWindowLogic() = default;

void MainWindowLogic::Attach(ConnectionController& controller)
{
    m_controller = &controller;
    m_toolStrip = std::make_unique<ToolStripLogic>(controller);
    controller.SetMainWindow({ this, this, this, this, this });
}

void MainWindowLogic::Start()
{
    m_toolStrip->Initialize();
    // Asked for, so CommPause does not hold it back and an empty user name brings up the login
    // form.
    m_controller->Service().StartExchange(true);
    m_timers.SetTimer(TimerId::ServiceRefresh, ServiceRefreshInterval);
}

void MainWindowLogic::SetTitle(const QString& title)
{
    m_views.SetTitle(title);
}

void MainWindowLogic::UpdateAllViews(UpdateHint hint)
{
    m_views.UpdateAllViews(hint);
    followConnectionWithSecondTick();
    // The user stopped the attempt, or it came up.
    if (m_controller && !m_controller->IsAttempting()) {
        setActivity(Activity::ConnectRetry);
    }
}

void MainWindowLogic::setActivity(Activity activity, const QString& text)
{
    // Callers end an activity by passing no text; the views hear of it only when Set returns true.
    if (m_activity.Set(activity, text)) {
        m_views.ShowActivity(m_activity.Text());
    }
}

void MainWindowLogic::retryConnectionIn(int milliseconds)
{
    // When the timer fires, OnTimer reconnects only if TakeRetry returns true, so the request and
    // the timer have to be set as a pair.
    m_controller->WantRetry();
    m_timers.SetTimer(TimerId::Reconnect, milliseconds);
    setActivity(Activity::ConnectRetry,
                QStringLiteral("Not connected: trying again at %1")
                    .arg(QTime::currentTime().addMSecs(milliseconds).toString(QStringLiteral("HH:mm:ss"))));
}

void MainWindowLogic::followConnectionWithSecondTick()
{
    // The connection's clock and the switch countdown run exactly while connected.
    const bool connected = m_controller && m_controller->IsConnected();
    // The flag makes this act on changes only. Without it, each view update during a connection
    // would restart the 1000 ms interval, and frequent updates could keep the tick from firing.
    if (connected && !m_secondTickRunning) {
        m_timers.SetTimer(TimerId::SecondTick, 1000);
        m_secondTickRunning = true;
    } else if (!connected && m_secondTickRunning) {
        m_timers.KillTimer(TimerId::SecondTick);
        m_secondTickRunning = false;
    }
}

void MainWindowLogic::ShowConnectionState(ConnectionState state, const QString& remoteIp)
{
    m_views.ShowConnectionState(state, remoteIp);
}

void MainWindowLogic::OnTunnelUp(uint16_t, ServerInfo server)
{
    m_controller->OnTunnelUp(server);
}

void MainWindowLogic::OnTunnelDown()
{
    // Taken before Disconnect, so the decision rests on the count at the time of the report. With
    // 1 remembered, a count of 2 gives a difference of 1 and asks; a count of 1 gives 0 and goes
    // on to the silent retry.
    const int connectCount = m_controller->ConnectCount();
    // A connection that was up and dropped is a question; anything else is retried silently.
    if (connectCount - m_rememberedConnectCount == 1) {
        m_controller->Disconnect(false);
        // An answer other than these two leaves the connection down with no retry scheduled.
        m_ui.AskTunnelDown([this](IUserInterface::TunnelDownAnswer answer) {
            if (answer == IUserInterface::TunnelDownAnswer::Retry) {
                m_controller->ConnectLast();
            } else if (answer == IUserInterface::TunnelDownAnswer::UpdateList) {
                m_controller->Service().StartExchange(true);
            }
        });
        return;
    }
    m_controller->Disconnect(false);
    retryConnectionIn(ReconnectDelay);
    m_rememberedConnectCount = connectCount;
}

void MainWindowLogic::OnCommBegins()
{
    if (m_controller->Servers().GetCount() == 0) {
        m_views.UpdateAllViews(UpdateHint::WaitingForList);
    }
    setActivity(Activity::ListDownload, QStringLiteral("Downloading the server list..."));
    m_pingRetries = 0;
}

void MainWindowLogic::OnCommEnded(ExchangeResult result)
{
    ServiceSession& service = m_controller->Service();
    // Counted before OnExchangeResult, which compares the count with 3 to decide whether to ask
    // the user, and read before the result is moved away.
    if (!result.serverList) {
        service.SetFailures(service.Failures() + 1);
    }
    // The first and second failure in a row are retried after 60 seconds, longer than the
    // 40-second CommPause that would otherwise refuse an unasked exchange. From the third on this
    // timer stops.
    switch (service.Failures()) {
    case 0:
        m_timers.SetTimer(TimerId::ServiceRetry, ServiceRefreshInterval);
        break;
    case 1:
    case 2:
        m_timers.SetTimer(TimerId::ServiceRetry, ServiceRetryDelay);
        break;
    default:
        m_timers.KillTimer(TimerId::ServiceRetry);
    }
    setActivity(Activity::ListDownload);
    service.OnExchangeResult(std::move(result));
    // No more tries come on their own: the list's place says so and offers one.
    if (service.Failures() >= 3 && m_controller->Servers().GetCount() == 0) {
        m_views.UpdateAllViews(UpdateHint::ListDownloadFailed);
    }
}

void MainWindowLogic::OnPingProgress(int measured, int total)
{
    setActivity(Activity::PingPass,
                QStringLiteral("Measuring response times: %1 of %2 servers").arg(measured).arg(total));
}

void MainWindowLogic::OnPingDone(std::shared_ptr<const ResponseTimes> results)
{
    setActivity(Activity::PingPass);
    if (!results) {
        // Stopped before its end (the exit question); if the program goes on, the pass is made again.
        if (!m_controller->WorkersStopped()) {
            m_controller->MeasureResponseTimes();
        }
        return;
    }
    m_controller->ApplyResponseTimes(*results);
    // OnTimer raises the counter with each repeat, so after 3 of them no further pass is scheduled
    // until OnCommBegins resets it.
    if (m_pingRetries < PingRepeats) {
        m_timers.SetTimer(TimerId::PingRepeat, PingRepeatDelay);
    }
}

void MainWindowLogic::OnUpdateCheckBegins()
{
    setActivity(Activity::UpdateCheck, QStringLiteral("Checking for a newer version..."));
}

void MainWindowLogic::OnUpdateAnswer(NewestVersion newest)
{
    setActivity(Activity::UpdateCheck);
    m_controller->Service().ShowUpdateResult(newest);
}

void MainWindowLogic::OnUpdateCheckFailed()
{
    setActivity(Activity::UpdateCheck);
    m_controller->Service().ShowUpdateFailure();
}

void MainWindowLogic::OnTimer(TimerId id)
{
    switch (id) {
    case TimerId::Reconnect:
        // The timers of QtTimerService repeat until killed, so this one is stopped here to fire
        // once.
        m_timers.KillTimer(TimerId::Reconnect);
        setActivity(Activity::ConnectRetry);
        // Not when the user stopped the attempt in the meantime.
        if (m_controller->TakeRetry() && !m_controller->IsConnected()) {
            m_controller->ConnectLast();
        }
        break;
    case TimerId::PingRepeat:
        m_controller->MeasureResponseTimes();
        m_timers.KillTimer(TimerId::PingRepeat);
        ++m_pingRetries;
        break;
    case TimerId::SecondTick:
        m_toolStrip->SwitchTick();
        m_controller->OnSecondTick();
        break;
    case TimerId::ServiceRetry:
        // A failed exchange is tried again when its timer comes round.
        m_controller->Service().StartExchange(false);
        break;
    case TimerId::ServiceRefresh:
        // OnResume may have set the shorter 30-second wait; this puts the timer back to 30
        // minutes.
        m_timers.SetTimer(TimerId::ServiceRefresh, ServiceRefreshInterval);
        m_controller->Service().StartExchange(false);
        break;
    }
}

void MainWindowLogic::OnSuspend()
{
    m_timers.KillTimer(TimerId::ServiceRefresh);
    m_timers.KillTimer(TimerId::SecondTick);
    // Cleared along with the timer, or followConnectionWithSecondTick would take the tick for
    // running and not start it after the reconnection.
    m_secondTickRunning = false;
    m_timers.KillTimer(TimerId::PingRepeat);
    m_timers.KillTimer(TimerId::Reconnect);
    m_controller->TakeRetry(); // a retry waiting goes with its timer
    setActivity(Activity::ConnectRetry);

    // Has to be asked before Disconnect. The flag is not cleared here, so a second suspend before
    // OnResume keeps it.
    if (m_controller->IsConnected()) {
        m_reconnectAfterResume = true;
    }
    m_controller->Disconnect(false);
}

void MainWindowLogic::OnResume()
{
    m_timers.SetTimer(TimerId::ServiceRefresh, ServiceRefreshAfterResume);
    // Suspending disconnected, so the one-second tick starts again with the reconnection: ticking
    // while disconnected would count time nobody was connected and could change server unasked.
    followConnectionWithSecondTick();
    if (m_reconnectAfterResume) {
        m_reconnectAfterResume = false;
        retryConnectionIn(m_reconnectAfterResumeDelay);
    }
}

void MainWindowLogic::WatchSleep(ISleepWatcher& watcher)
{
    watcher.Start([this] { OnSuspend(); }, [this] { OnResume(); });
}
