#pragma once

#include "control/ActivityLine.h"
#include "control/IControllerViews.h"
#include "control/ITimerService.h"
#include "control/IUserInterface.h"
#include "control/ToolStripLogic.h"
#include "latency/IPingPass.h"
#include "platform/ISleepWatcher.h"
#include "service/IServiceExchange.h"
#include "service/IUpdateCheck.h"
#include "tunnel/ITunnel.h"

#include <QObject>

#include <memory>

class ConnectionController;

/**
 * What the main window does that is not drawing: it receives every worker's message, counts
 * failed exchanges, retries a failed tunnel, repeats ping passes, runs the timers and handles
 * suspend and resume. Every front end puts it between the controller and its views.
 */
class MainWindowLogic final : public QObject,
                              public IControllerViews,
                              public ITunnelListener,
                              public IServiceExchangeListener,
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

    /** @param reconnectAfterResume milliseconds from waking to reconnecting */
    MainWindowLogic(IControllerViews& views,
                    ITimerService& timers,
                    IUserInterface& ui,
                    int reconnectAfterResume = ReconnectAfterResumeDelay);
    ~MainWindowLogic() override;

    /** The controller whose main window this is; its workers post here from now on. */
    void Attach(ConnectionController& controller);
    /** The window is shown: the first exchange starts and the refresh timer runs. */
    void Start();
    ToolStripLogic& ToolStrip() { return *m_toolStrip; }

    // The views, watched for the connection state.
    void SetTitle(const QString& title) override;
    void UpdateAllViews(UpdateHint hint) override;
    void ShowConnectionState(ConnectionState state, const QString& remoteIp) override;

    // The workers' messages.
    void OnTunnelUp(uint16_t localPort, ServerInfo server) override;
    void OnTunnelDown() override;
    void OnCommBegins() override;
    void OnCommEnded(ExchangeResult result) override;
    void OnPingProgress(int measured, int total) override;
    void OnPingDone(std::shared_ptr<const ResponseTimes> results) override;
    void OnUpdateCheckBegins() override;
    void OnUpdateAnswer(NewestVersion newest) override;
    void OnUpdateCheckFailed() override;

    void OnTimer(TimerId id);
    void OnSuspend();
    void OnResume();
    /** Suspend and resume as the watcher tells them from now on; it calls back here, so it goes first. */
    void WatchSleep(ISleepWatcher& watcher);

private:
    void followConnectionWithSecondTick();
    void retryConnectionIn(int milliseconds);
    void setActivity(ActivityLine::Activity activity, const QString& text = {});

    IControllerViews& m_views;
    ITimerService& m_timers;
    IUserInterface& m_ui;
    ConnectionController* m_controller = nullptr;
    std::unique_ptr<ToolStripLogic> m_toolStrip;
    bool m_secondTickRunning = false;
    // The controller's connect count at the last silent retry.
    int m_rememberedConnectCount = 1;
    int m_pingRetries = 0;
    bool m_reconnectAfterResume = false;
    ActivityLine m_activity;
    const int m_reconnectAfterResumeDelay;
};
