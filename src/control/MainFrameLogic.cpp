#include "MainFrameLogic.h"

#include "CSVODoc.h"

MainFrameLogic::MainFrameLogic(IDocumentViews& views, ITimerService& timers, IUserInterface& ui)
    : m_views(views)
    , m_timers(timers)
    , m_ui(ui)
{
    m_timers.SetHandler([this](TimerId id) { OnTimer(id); });
}

void MainFrameLogic::Attach(CSVODoc& document)
{
    m_document = &document;
    document.SetMainWindow(this, this);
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
    const int connectCount = m_document->ConnectCount();
    // A connection that was up and dropped is a question; anything else is retried silently.
    if (connectCount - m_rememberedConnectCount == 1) {
        m_document->disconnect(false);
        m_ui.AskTunnelDown([this](IUserInterface::TunnelDownAnswer answer) {
            if (answer == IUserInterface::TunnelDownAnswer::Retry) {
                m_document->ConnectLast();
            }
        });
        return;
    }
    m_document->disconnect(false);
    m_timers.SetTimer(TimerId::Reconnect, ReconnectDelay);
    m_rememberedConnectCount = connectCount;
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
    case TimerId::SecondTick:
        m_document->OnSecondTick();
        break;
    default:
        break;
    }
}
