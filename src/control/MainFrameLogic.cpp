/*
 * Turns the workers' messages and the timers' ticks into calls on the document, and passes view
 * updates on to the front end. Attach has to come before Start and before the first worker
 * message, since those use the document or the tool view unchecked. Silent retries and repeated
 * ping passes don't run straight from a message: it arms a timer, and OnTimer starts the work.
 */
#include "MainFrameLogic.h"

#include "CSVODoc.h"

MainFrameLogic::MainFrameLogic(IDocumentViews& views, ITimerService& timers, IUserInterface& ui)
    : m_views(views)
    , m_timers(timers)
    , m_ui(ui)
{
    m_timers.SetHandler([this](TimerId id) { OnTimer(id); });
}

MainFrameLogic::~MainFrameLogic() = default;

void MainFrameLogic::Attach(CSVODoc& document)
{
    m_document = &document;
    m_toolView = std::make_unique<ToolViewLogic>(document);
    document.SetMainWindow({ this, this, this, this, this });
}

void MainFrameLogic::Start()
{
    m_toolView->Initialize();
    m_document->StartComm(true, false);
    m_timers.SetTimer(TimerId::ServiceRefresh, ServiceRefreshInterval);
}

void MainFrameLogic::SetTitle(const QString& title)
{
    m_views.SetTitle(title);
}

void MainFrameLogic::UpdateAllViews(UpdateHint hint)
{
    m_views.UpdateAllViews(hint);
    // The connection's clock runs exactly while connected.
    const bool connected = m_document && m_document->IsConnected();
    // The flag keeps a redraw from restarting the timer; updates arriving more than once a second
    // would otherwise keep putting off the tick.
    if (connected && !m_secondTickRunning) {
        m_timers.SetTimer(TimerId::SecondTick, 1000);
        m_secondTickRunning = true;
    } else if (!connected && m_secondTickRunning) {
        m_timers.KillTimer(TimerId::SecondTick);
        m_secondTickRunning = false;
    }
}

void MainFrameLogic::ShowConnectionState(int state, const QString& remoteIp)
{
    m_views.ShowConnectionState(state, remoteIp);
}

void MainFrameLogic::OnTunnelUp(uint16_t, ServerInfo server)
{
    m_document->ConnectedUpdate(server);
}

void MainFrameLogic::OnTunnelDown()
{
    // With the remembered count at 1, a count of 2 asks the user, while 1 or 3 retries silently
    // and becomes the remembered count.
    const int connectCount = m_document->ConnectCount();
    // A connection that was up and dropped is a question; anything else is retried silently.
    if (connectCount - m_rememberedConnectCount == 1) {
        // Comes before the question because the answer may arrive at once; done afterwards, it
        // would end the attempt ConnectLast had just begun.
        m_document->disconnect(false);
        m_ui.AskTunnelDown([this](IUserInterface::TunnelDownAnswer answer) {
            if (answer == IUserInterface::TunnelDownAnswer::Retry) {
                m_document->ConnectLast();
            } else if (answer == IUserInterface::TunnelDownAnswer::UpdateList) {
                m_document->StartComm(true, false);
            }
        });
        return;
    }
    m_document->disconnect(false);
    m_timers.SetTimer(TimerId::Reconnect, ReconnectDelay);
    m_rememberedConnectCount = connectCount;
}

void MainFrameLogic::OnCommBegins()
{
    if (m_document->Servers().GetCount() == 0) {
        m_views.UpdateAllViews(UpdateHint::WaitingForList);
    }
    m_pingRetries = 0;
}

void MainFrameLogic::OnCommEnded(std::optional<QByteArray> serverList, int lParam)
{
    if (!serverList) {
        // Raised before the switch, so a first failure already lands in case 1 and waits a minute,
        // not half an hour.
        m_document->SetServiceFailures(m_document->ServiceFailures() + 1);
    }
    switch (m_document->ServiceFailures()) {
    case 0:
        m_timers.SetTimer(TimerId::ServiceRetry, ServiceRefreshInterval);
        break;
    case 1:
    case 2:
        m_timers.SetTimer(TimerId::ServiceRetry, ServiceRetryDelay);
        break;
    default:
        // From a count of three the minute retries stop; the separate ServiceRefresh timer is left
        // alone.
        m_timers.KillTimer(TimerId::ServiceRetry);
    }
    m_document->OnCommResult(std::move(serverList), lParam);
}

void MainFrameLogic::OnPingDone()
{
    m_document->ApplyResponseTimes();
    // Counts 0, 1 and 2 arm another pass; at 3 the repeats rest until OnCommBegins sets the count
    // back to zero.
    if (m_pingRetries < PingRepeats) {
        m_timers.SetTimer(TimerId::PingRepeat, PingRepeatDelay);
    }
}

void MainFrameLogic::OnUpdateAnswer()
{
    m_document->ShowUpdateResult();
}

void MainFrameLogic::OnTimer(TimerId id)
{
    switch (id) {
    case TimerId::Reconnect:
        m_timers.KillTimer(TimerId::Reconnect);
        if (!m_document->IsConnected()) {
            m_document->ConnectLast();
        }
        break;
    case TimerId::PingRepeat:
        m_document->MeasureResponseTimes();
        m_timers.KillTimer(TimerId::PingRepeat);
        ++m_pingRetries;
        break;
    case TimerId::SecondTick:
        m_toolView->SwitchTick();
        m_document->OnSecondTick();
        break;
    case TimerId::ServiceRetry:
        // A failed exchange is tried again when its timer comes round.
        m_document->StartComm(false, false);
        break;
    case TimerId::ServiceRefresh:
        // Setting it again brings back the half-hour interval after OnResume shortened it to 30
        // seconds.
        m_timers.SetTimer(TimerId::ServiceRefresh, ServiceRefreshInterval);
        m_document->StartComm(false, false);
        break;
    }
}

void MainFrameLogic::OnSuspend()
{
    m_timers.KillTimer(TimerId::ServiceRefresh);
    m_timers.KillTimer(TimerId::SecondTick);
    // Cleared along with the timer, or UpdateAllViews would take the tick as running and not start
    // it for the next connection.
    m_secondTickRunning = false;
    m_timers.KillTimer(TimerId::PingRepeat);
    m_timers.KillTimer(TimerId::Reconnect);
    // Has to be noted before the disconnect below, which ends the state being asked about.
    if (m_document->IsConnected()) {
        m_reconnectAfterResume = true;
    }
    m_document->disconnect(false);
}

void MainFrameLogic::OnResume()
{
    m_timers.SetTimer(TimerId::ServiceRefresh, ServiceRefreshAfterResume);
    if (m_reconnectAfterResume) {
        m_reconnectAfterResume = false;
        m_timers.SetTimer(TimerId::Reconnect, ReconnectAfterResumeDelay);
    }
}
