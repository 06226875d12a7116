#pragma once

#include "IDocumentViews.h"
#include "ITimerService.h"
#include "ITunnel.h"
#include "IUserInterface.h"

#include <QObject>

class CSVODoc;

/**
 * What the main window does that is not drawing: it receives the workers' messages, retries a
 * failed tunnel, and runs the timers. Every front end puts it between the document and its views.
 */
class MainFrameLogic final : public QObject, public IDocumentViews, public ITunnelListener
{
    Q_OBJECT

public:
    static constexpr int ReconnectDelay = 5000;
    static constexpr int ReconnectAfterResumeDelay = 10000;

    MainFrameLogic(IDocumentViews& views, ITimerService& timers, IUserInterface& ui);

    /** The document whose main window this is; its workers post here from now on. */
    void Attach(CSVODoc& document);

    // The views, watched for the connection state.
    void SetTitle(const QString& title) override;
    void UpdateAllViews(UpdateHint hint) override;
    void ShowConnectionState(int state, const QString& remoteIp) override;

    // Messages of the tunnel.
    void OnTunnelUp(uint16_t localPort, ServerInfo server) override;
    void OnTunnelDown() override;

    void OnTimer(TimerId id);

private:
    IDocumentViews& m_views;
    ITimerService& m_timers;
    IUserInterface& m_ui;
    CSVODoc* m_document = nullptr;
    bool m_secondTickRunning = false;
    // The document's connect count at the last silent retry.
    int m_rememberedConnectCount = 1;
};
