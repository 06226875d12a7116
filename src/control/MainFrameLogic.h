#pragma once

#include "CResponseMeasurement.h"
#include "IDocumentViews.h"
#include "IServerComm.h"
#include "ITimerService.h"
#include "ITunnel.h"
#include "IUpdateCheck.h"
#include "IUserInterface.h"
#include "ToolViewLogic.h"

#include <QObject>

#include <memory>

class CSVODoc;

/**
 * What the main window does that is not drawing: it receives every worker's message, counts
 * failed exchanges, retries a failed tunnel, repeats ping passes, runs the timers and handles
 * suspend and resume. Every front end puts it between the document and its views.
 */
class MainFrameLogic final : public QObject,
                             public IDocumentViews,
                             public ITunnelListener,
                             public IServerCommListener,
                             public IPingListener,
                             public IUpdateCheckListener
{
    Q_OBJECT

public:
    static constexpr int ReconnectDelay = 5000;
    static constexpr int ReconnectAfterResumeDelay = 10000;
    static constexpr int PingRepeatDelay = 60000;
    static constexpr int PingRepeats = 3;
    static constexpr int ServiceRetryDelay = 60000;
    static constexpr int ServiceRefreshInterval = 30 * 60 * 1000;
    static constexpr int ServiceRefreshAfterResume = 30000;

    MainFrameLogic(IDocumentViews& views, ITimerService& timers, IUserInterface& ui);
    ~MainFrameLogic() override;

    /** The document whose main window this is; its workers post here from now on. */
    void Attach(CSVODoc& document);
    /** The window is shown: the first exchange starts and the refresh timer runs. */
    void Start();
    ToolViewLogic& ToolView() { return *m_toolView; }

    // The views, watched for the connection state.
    void SetTitle(const QString& title) override;
    void UpdateAllViews(UpdateHint hint) override;
    void ShowConnectionState(int state, const QString& remoteIp) override;

    // The workers' messages.
    void OnTunnelUp(uint16_t localPort, ServerInfo server) override;
    void OnTunnelDown() override;
    void OnCommBegins() override;
    void OnCommEnded(std::optional<QByteArray> serverList, int lParam) override;
    void OnPingDone() override;
    void OnUpdateAnswer() override;

    void OnTimer(TimerId id);
    void OnSuspend();
    void OnResume();

private:
    IDocumentViews& m_views;
    ITimerService& m_timers;
    IUserInterface& m_ui;
    CSVODoc* m_document = nullptr;
    std::unique_ptr<ToolViewLogic> m_toolView;
    bool m_secondTickRunning = false;
    // The document's connect count at the last silent retry.
    int m_rememberedConnectCount = 1;
    int m_pingRetries = 0;
    bool m_reconnectAfterResume = false;
};
