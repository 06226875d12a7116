/*
 * Checks what the window logic does when a tunnel drops, never comes up or is stopped by the user,
 * and when the machine sleeps and wakes. A test moves the fake tunnel by hand, calls deliver to
 * run what was posted, then looks at the timers and at the server the tunnel was last started for.
 * No time passes: intervals are compared as numbers and the test fires the timers itself. A retry
 * from the Reconnect timer goes to the remembered last server, which comes from an earlier
 * connection or from SetLastProxy.
 */
#include "unit/control/ControllerFixture.h"

#include "fakes/FakeSleepWatcher.h"

namespace {

using ReconnectionTest = ControllerFixture;
using Answer = IUserInterface::TunnelDownAnswer;

// Whether a drop is silent depends on how many connections have come up since the start: after
// one, the Reconnect timer is set; after two, the user is asked. Failed retries do not count, as
// the three in the loop show.
TEST_F(ReconnectionTest, TheFirstConnectionsDropIsRetriedSilentlyThenTheNextDropAsks)
{
    connectTo(0); // one connection since start
    m_tunnel->GoDown();
    deliver();
    EXPECT_FALSE(m_controller->IsConnected());
    EXPECT_EQ(m_timers.Interval(TimerId::Reconnect), 5000);
    EXPECT_TRUE(m_ui.shown.isEmpty());

    // Retries while the server does not come back stay silent.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
        // The timer does not repeat by itself. It is stopped once fired, and the next failure sets
        // it again.
        EXPECT_FALSE(m_timers.IsRunning(TimerId::Reconnect));
        EXPECT_EQ(m_tunnel->started.back().destIp, QStringLiteral("10.0.0.1"));
        m_tunnel->GoDown();
        deliver();
        EXPECT_TRUE(m_timers.IsRunning(TimerId::Reconnect));
        EXPECT_TRUE(m_ui.shown.isEmpty());
    }

    // A retry succeeds; when that connection drops, the user is asked.
    ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
    m_tunnel->ComeUp();
    deliver();
    ASSERT_TRUE(m_controller->IsConnected());
    // The question comes while the drop is handled, so its answer has to be queued before.
    m_ui.tunnelDownAnswers = { Answer::Retry };
    m_tunnel->GoDown();
    deliver();
    EXPECT_EQ(m_ui.shown, QStringList { QStringLiteral("tunnel down?") });
    // Retry starts the tunnel at once and not through the timer, so the controller is already busy
    // here.
    EXPECT_FALSE(m_timers.IsRunning(TimerId::Reconnect));
    EXPECT_EQ(m_tunnel->started.back().destIp, QStringLiteral("10.0.0.1")) << "Retry connects to the last server";
    EXPECT_TRUE(m_controller->IsBusy());
}

TEST_F(ReconnectionTest, AfterAChangeOfServerTheFirstDropAsksAtOnce)
{
    connectTo(0);
    ASSERT_TRUE(m_controller->Connect(server(1)));
    // The new server gets a tunnel of its own, so m_tunnel is not the one to bring up; comeUp
    // finds the tunnel whose attempt is running.
    comeUp();
    // This count of 2 is why the drop below asks instead of retrying silently.
    EXPECT_EQ(m_controller->ConnectCount(), 2);
    m_ui.tunnelDownAnswers = { Answer::Exit };
    madeTunnel(0).GoDown();
    deliver();
    EXPECT_EQ(m_ui.shown, QStringList { QStringLiteral("tunnel down?") });
    EXPECT_FALSE(m_controller->IsConnected());
    EXPECT_FALSE(m_controller->IsBusy()) << "Exit leaves the program disconnected";
}

TEST_F(ReconnectionTest, ATunnelThatNeverComesUpIsRetriedEveryFiveSeconds)
{
    // Nothing comes up in this test, so the last server has to be stored by hand for the retry to
    // find it.
    m_settings.SetLastProxy(
        { QStringLiteral("10.0.0.3"), QStringLiteral("192.168.1.3"), 3128, 22, QStringLiteral("US") });
    ASSERT_TRUE(m_controller->Connect(server(2)));
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first round drops the attempt made by Connect, the later ones drop the attempt the
        // timer started.
        m_tunnel->GoDown();
        deliver();
        EXPECT_EQ(m_timers.Interval(TimerId::Reconnect), 5000);
        ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
        EXPECT_EQ(m_tunnel->started.back().destIp, QStringLiteral("10.0.0.3"));
    }
    EXPECT_TRUE(m_ui.shown.isEmpty());
}

TEST_F(ReconnectionTest, AnAttemptRetryingEveryFiveSecondsCanBeStoppedFromTheToolStrip)
{
    m_settings.SetLastProxy(
        { QStringLiteral("10.0.0.3"), QStringLiteral("192.168.1.3"), 3128, 22, QStringLiteral("US") });
    ASSERT_TRUE(m_controller->Connect(server(2)));
    EXPECT_TRUE(m_controller->IsAttempting());
    m_tunnel->GoDown();
    deliver();
    ASSERT_TRUE(m_timers.IsRunning(TimerId::Reconnect));
    EXPECT_TRUE(m_controller->IsAttempting()) << "waiting to retry is still an attempt";

    const size_t starts = m_tunnel->started.size();
    // The connect button works as a stop button while an attempt runs or waits for its retry.
    m_windowLogic.ToolStrip().OnConnect();
    EXPECT_FALSE(m_controller->IsAttempting());
    // The result is left unchecked on purpose: the timer may be stopped or may fire without
    // effect, as long as the tunnel is not started again.
    m_timers.Fire(TimerId::Reconnect);
    EXPECT_EQ(m_tunnel->started.size(), starts) << "no retry after the user stopped the attempt";

    // Stopped while the tunnel is being made, the attempt ends at once.
    ASSERT_TRUE(m_controller->Connect(server(2)));
    m_windowLogic.ToolStrip().OnConnect();
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_FALSE(m_tunnel->IsRunning());
}

// Connect alone does not make a server the remembered one. Nothing came up and nothing was stored,
// so the retry has no target: it shows one error and does not set the timer again.
TEST_F(ReconnectionTest, WithoutARememberedServerTheRetrySaysSoOnce)
{
    ASSERT_TRUE(m_controller->Connect(server(2)));
    m_tunnel->GoDown();
    deliver();
    ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
    EXPECT_EQ(m_ui.shown, QStringList { QStringLiteral("Error: Can't connect to your last proxy") });
    EXPECT_FALSE(m_timers.IsRunning(TimerId::Reconnect));
}

TEST_F(ReconnectionTest, TheReconnectTimerDoesNothingWhenAlreadyConnected)
{
    connectTo(0);
    // Plays a retry left over from before the connection. Firing it must stop the timer and leave
    // the tunnel alone.
    m_timers.SetTimer(TimerId::Reconnect, 10000);
    const size_t starts = m_tunnel->started.size();
    ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
    EXPECT_EQ(m_tunnel->started.size(), starts);
    EXPECT_FALSE(m_timers.IsRunning(TimerId::Reconnect));
}

TEST_F(ReconnectionTest, SleepDisconnectsAndWakingReconnectsTenSecondsLaterWhenAConnectionWasUp)
{
    struct Case {
        const char* name;
        bool connected;
    };
    // Both cases run on the same fixture, so the connected one, which comes first, has to end
    // disconnected and with no retry pending.
    for (const Case& c : { Case { "connected", true }, Case { "disconnected", false } }) {
        SCOPED_TRACE(c.name);
        FakeSleepWatcher machine;
        m_windowLogic.WatchSleep(machine);
        ASSERT_TRUE(machine.IsStarted());
        if (c.connected) {
            connectTo(1);
        }
        // Started by hand, so that the checks can tell sleep stopping both from waking, which sets
        // only the service refresh again.
        m_timers.SetTimer(TimerId::ServiceRefresh, MainWindowLogic::ServiceRefreshInterval);
        m_timers.SetTimer(TimerId::PingRepeat, MainWindowLogic::PingRepeatDelay);
        // Connecting has already recorded a call; only what sleep does to the browsers is compared
        // below.
        m_browsers->calls.clear();
        const size_t starts = m_tunnel->started.size();

        machine.Sleep();
        // There is no deliver after Sleep: the machine may stop as soon as the handler returns, so
        // the disconnection must not wait for the event loop.
        EXPECT_FALSE(m_controller->IsConnected());
        EXPECT_EQ(m_browsers->calls, c.connected ? QStringList { QStringLiteral("disable 1 0") } : QStringList {})
            << "the browsers are given back before the handler returns";
        for (TimerId id : { TimerId::ServiceRefresh, TimerId::SecondTick, TimerId::PingRepeat, TimerId::Reconnect }) {
            EXPECT_FALSE(m_timers.IsRunning(id)) << static_cast<int>(id);
        }

        machine.Wake();
        EXPECT_EQ(m_timers.Interval(TimerId::ServiceRefresh), 30000);
        EXPECT_FALSE(m_timers.IsRunning(TimerId::SecondTick)) << "not connected yet";
        EXPECT_FALSE(m_timers.IsRunning(TimerId::PingRepeat));
        if (!c.connected) {
            EXPECT_FALSE(m_timers.IsRunning(TimerId::Reconnect));
            EXPECT_EQ(m_tunnel->started.size(), starts);
            continue;
        }
        // Waking waits 10000 ms, twice the 5000 ms used after a drop.
        EXPECT_EQ(m_timers.Interval(TimerId::Reconnect), 10000);
        ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
        EXPECT_EQ(m_tunnel->started.back().destIp, QStringLiteral("10.0.0.2")) << "the same server";
        m_tunnel->ComeUp();
        deliver();
        EXPECT_TRUE(m_controller->IsConnected());
        EXPECT_EQ(m_timers.Interval(TimerId::SecondTick), 1000) << "the clock runs again with the connection";
        EXPECT_FALSE(m_timers.IsRunning(TimerId::Reconnect));

        // A second sleep while connected again goes the same way.
        machine.Sleep();
        EXPECT_FALSE(m_controller->IsConnected());
        machine.Wake();
        EXPECT_EQ(m_timers.Interval(TimerId::Reconnect), 10000);
        // Removes the retry the second waking set, so the disconnected case starts without one.
        m_timers.KillTimer(TimerId::Reconnect);
    }
}

} // namespace
