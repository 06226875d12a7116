/*
 * Drives a connection controller through whole connects, changes of server, disconnects, closings
 * and menu commands, with fake tunnels, local proxy, browsers and timers in place of the real
 * ones. A test calls the controller, makes a fake report an outcome with calls such as ComeUp,
 * GoDown or ListenNow, and then compares what the fakes, the views, the settings and the log
 * recorded. A tunnel's report is queued, so deliver() has to run before the controller reacts to
 * it; that gap is also how the tests create late and stale reports. The tunnel is what the local
 * proxy forwards to, and the local proxy is what the browsers are pointed at, so a connection
 * counts as up once both parts are ready.
 */
#include "unit/control/ControllerFixture.h"

namespace {

using ConnectionControllerTest = ControllerFixture;

TEST_F(ConnectionControllerTest, AnEncryptedConnectRunsTheProxyThenTheTunnel)
{
    // A port of its own makes the two ends comparable: the tunnel must listen on 9090 and the
    // local proxy must forward to 9090. If they took the number from different places, one of the
    // checks below would fail.
    m_settings.localPort = 9090;
    ASSERT_TRUE(m_controller->Connect(server(0)));
    EXPECT_TRUE(m_controller->IsBusy());
    EXPECT_FALSE(m_controller->IsConnected());
    // The proxy is started during Connect itself, before the tunnel has reported anything, so both
    // are starting side by side while the controller is busy.
    ASSERT_EQ(m_localProxy->starts.size(), 1u);
    EXPECT_EQ(m_localProxy->starts[0].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m_localProxy->starts[0].port, 9090);
    EXPECT_EQ(m_localProxy->starts[0].user, QStringLiteral("user"));
    ASSERT_EQ(m_tunnel->started.size(), 1u);
    EXPECT_EQ(m_tunnel->lastLocalPort, 9090);

    m_tunnel->ComeUp();
    deliver();
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_EQ(m_controller->Title(), QStringLiteral("Sarvelo Vezedevu - Connected to: 192.168.1.1"));
    EXPECT_EQ(m_views.titles.last(), m_controller->Title());
    deliver();
    // The whole list is compared, so a second state report for the same connect would fail here.
    // The leading 1 goes with a tunnelled connection; the unencrypted test expects 2 in the same
    // place.
    EXPECT_EQ(m_views.states, QStringList { QStringLiteral("1 192.168.1.1") });
    EXPECT_EQ(
        m_settings.GetLastProxy(),
        (LastProxyInfo { QStringLiteral("10.0.0.1"), QStringLiteral("192.168.1.1"), 3128, 22, QStringLiteral("DE") }));
    // The browsers get the local proxy's own port, 8318, and not 9090, which is only the hop
    // between the proxy and the tunnel.
    EXPECT_EQ(m_browsers->calls, QStringList { QStringLiteral("set 1 0 1 127.0.0.1:8318") });
    EXPECT_EQ(m_controller->ConnectCount(), 1);
    EXPECT_TRUE(m_timers.IsRunning(TimerId::SecondTick));
    EXPECT_TRUE(
        log().contains(QStringLiteral("Info: CSVODoc::Connect(ServerInfo * Info) Connect started server:10.0.0.1")));
    EXPECT_TRUE(log().contains(QStringLiteral("Success: CSVODoc::ConnectedUpdate(ServerInfo * Info) exiting ")));
}

TEST_F(ConnectionControllerTest, ALocalProxyThatCannotStartIsReportedAndNoBrowserIsPointedAtItsPort)
{
    m_localProxy->failStart = true;
    // Connect still returns true: it says that an attempt began, and the proxy's failure arrives
    // afterwards as a report.
    ASSERT_TRUE(m_controller->Connect(server(0)));
    deliver();
    EXPECT_EQ(m_ui.shown,
              QStringList { QStringLiteral("Local proxy: The local proxy on port 8318 could not start: it ended with "
                                           "exit code 1. The browsers are left as they were.") });
    // The proxy's failure does not end the attempt. The tunnel goes on and the connection comes
    // up, but the step that points the browsers is left out.
    EXPECT_EQ(m_tunnel->started.size(), 1u);
    m_tunnel->ComeUp();
    deliver();
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_TRUE(m_browsers->calls.isEmpty()) << "the port may be a stranger's";
}

TEST_F(ConnectionControllerTest, TheConnectionIsUpOnlyOnceTheLocalProxyListens)
{
    // Holds back the proxy's report, so that the tunnel is ready first. The connection then has to
    // wait for the slower of the two.
    m_localProxy->listenLater = true;
    ASSERT_TRUE(m_controller->Connect(server(0)));
    m_tunnel->ComeUp();
    deliver();
    EXPECT_FALSE(m_controller->IsConnected()) << "the browsers could not use it yet";
    EXPECT_TRUE(m_controller->IsBusy());
    EXPECT_TRUE(m_browsers->calls.isEmpty()) << "not at a port nobody listens on yet";
    // No deliver() follows: the controller finishes the connect within this call, since the
    // tunnel's report has already been handled.
    m_localProxy->ListenNow();
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_EQ(m_browsers->calls, QStringList { QStringLiteral("set 1 0 1 127.0.0.1:8318") });

    // Given up while the proxy starts, the attempt stays given up when it listens.
    m_controller->Disconnect(false);
    // A disconnect leaves the local proxy running, so it is stopped by hand here. Otherwise the
    // next connect would find it listening already and there would be no waiting phase to give up.
    m_localProxy->Stop();
    m_localProxy->listenLater = true;
    ASSERT_TRUE(m_controller->Connect(server(1)));
    m_tunnel->ComeUp();
    deliver();
    m_controller->Disconnect(false);
    m_localProxy->ListenNow();
    EXPECT_FALSE(m_controller->IsConnected());
}

// StopWorkers ends the local proxy while the browsers still point at it, and ResumeAfterStop has
// to start it again. When that start fails, the browsers would be left at a dead port, so the
// controller must undo the earlier setting: one call from the connect, a second that begins with
// "disable".
TEST_F(ConnectionControllerTest, AProxyThatCannotStartAgainAfterACancelledCloseTakesTheBrowsersBack)
{
    connectTo(0);
    ASSERT_EQ(m_browsers->calls.size(), 1);
    m_controller->StopWorkers();
    m_localProxy->failStart = true;
    m_controller->ResumeAfterStop();
    deliver();
    EXPECT_EQ(m_browsers->calls.size(), 2);
    EXPECT_TRUE(m_browsers->calls.back().startsWith(QStringLiteral("disable")));
}

TEST_F(ConnectionControllerTest, BrowsersThatCannotBePointedAreReportedAndTheConnectionStays)
{
    // Only the pointing of the browsers fails here. The tunnel and the local proxy work, so the
    // connection is kept and the message gives the address to enter by hand.
    m_browsers->result = false;
    connectTo(0);
    EXPECT_EQ(m_ui.shown,
              QStringList { QStringLiteral("Browser settings: The browsers could not be pointed at the connection: the "
                                           "system proxy could not be set: a test says so. The local proxy "
                                           "127.0.0.1:8318 is ready for browsers set up by hand.") });
    EXPECT_TRUE(m_controller->IsConnected());
}

TEST_F(ConnectionControllerTest, ConnectTwiceQuicklyStartsOneTunnel)
{
    ASSERT_TRUE(m_controller->Connect(server(0)));
    // The second call is refused because the first attempt is still open, and it must have no side
    // effects: a second tunnel or proxy start would show in the counts below.
    EXPECT_FALSE(m_controller->Connect(server(1)));
    EXPECT_EQ(m_tunnel->started.size(), 1u);
    EXPECT_EQ(m_localProxy->starts.size(), 1u);
}

// Without encryption there is no tunnel to wait for, so the local proxy forwards straight to the
// server's own proxy port, 3128, and its listening alone completes the connect.
TEST_F(ConnectionControllerTest, UnencryptedConnectsAtOnceThroughTheServersProxy)
{
    m_settings.proxyMode = ProxyMode::Direct;
    m_settings.useLocalProxy = true;
    ASSERT_TRUE(m_controller->Connect(server(1)));
    deliver(); // once the local proxy listens
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_TRUE(m_tunnel->started.empty());
    ASSERT_EQ(m_localProxy->starts.size(), 1u);
    EXPECT_EQ(m_localProxy->starts[0].host, QStringLiteral("192.168.1.2"));
    EXPECT_EQ(m_localProxy->starts[0].port, 3128);
    // Goes with useLocalProxy, set above: the start must ask for all interfaces, not just the
    // local one.
    EXPECT_TRUE(m_localProxy->starts[0].allInterfaces);
    deliver();
    EXPECT_EQ(m_views.states, QStringList { QStringLiteral("2 192.168.1.2") });

    // A change of server re-points the proxy at the new server and leaves the browsers alone.
    ASSERT_TRUE(m_controller->Connect(server(2)));
    ASSERT_EQ(m_localProxy->starts.size(), 2u);
    EXPECT_EQ(m_localProxy->starts[1].host, QStringLiteral("192.168.1.3"));
    EXPECT_EQ(m_browsers->calls, QStringList { QStringLiteral("set 1 0 1 127.0.0.1:8318") });
}

TEST_F(ConnectionControllerTest, AChangeOfServerBuildsTheNewTunnelBesideTheOldThenMovesTheLocalProxyToIt)
{
    connectTo(0);
    // Lets the first connect's remaining notifications through before the lists are cleared;
    // otherwise they could land among those of the change and spoil the exact comparisons below.
    deliver();
    m_views.titles.clear();
    m_views.states.clear();
    ASSERT_TRUE(m_controller->Connect(server(1)));
    ASSERT_EQ(m_madeTunnels->size(), 1u);
    // madeTunnel(0) is the first tunnel built for a change. The one that carried the first
    // connection stays m_tunnel and is not counted in this list.
    FakeTunnel& next = madeTunnel(0);
    ASSERT_EQ(next.started.size(), 1u);
    EXPECT_EQ(next.started[0].destIp, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(next.lastLocalPort, 0) << "any free port: the old tunnel holds its own";
    EXPECT_EQ(m_tunnel->stopCalls, 0) << "the pages go on through the old tunnel meanwhile";
    EXPECT_TRUE(m_controller->IsConnected());
    // Connected and busy hold together only during a change of server: the old connection is in
    // use while the new tunnel is being built.
    EXPECT_TRUE(m_controller->IsBusy());
    EXPECT_FALSE(m_controller->Connect(server(2))) << "one change at a time";

    // Stands for the port the new tunnel ended up with after being asked for port 0. The proxy
    // must be sent to this actual port, 40001, and not to 0 or to the port in the settings.
    next.lastLocalPort = 40001;
    comeUp();
    ASSERT_EQ(m_localProxy->starts.size(), 2u);
    EXPECT_EQ(m_localProxy->starts[1].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m_localProxy->starts[1].port, 40001);
    // The old tunnel is retired with a time limit instead of stopped, which is why its stop count
    // stays at 0 even after the move.
    EXPECT_EQ(m_tunnel->retireLimit, std::chrono::minutes(2)) << "the old one lets its connections finish";
    EXPECT_EQ(m_tunnel->stopCalls, 0);
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_FALSE(m_controller->IsSwitching());
    EXPECT_EQ(m_controller->CurrentServer().destIp, QStringLiteral("10.0.0.2"));
    deliver();
    // One connection throughout: never "Disconnected" in between.
    EXPECT_EQ(m_views.titles, QStringList { QStringLiteral("Sarvelo Vezedevu - Connected to: 192.168.1.2") });
    EXPECT_EQ(m_views.states, QStringList { QStringLiteral("1 192.168.1.2") });
    EXPECT_EQ(m_browsers->calls, QStringList { QStringLiteral("set 1 0 1 127.0.0.1:8318") });
    EXPECT_EQ(m_controller->ConnectCount(), 2);

    // The next change retires the tunnel that the last one built; the disconnect ends every tunnel.
    ASSERT_TRUE(m_controller->Connect(server(2)));
    comeUp();
    EXPECT_TRUE(madeTunnel(0).retireLimit.has_value());
    EXPECT_EQ(m_controller->CurrentServer().destIp, QStringLiteral("10.0.0.3"));
    m_controller->Disconnect(false);
    // After two changes there are three tunnels: m_tunnel and madeTunnel(0) are retired, and
    // madeTunnel(1) carries the connection. A disconnect must end the retired ones as well,
    // although their time limit has not run out.
    for (const FakeTunnel* tunnel : { m_tunnel, &madeTunnel(0), &madeTunnel(1) }) {
        EXPECT_FALSE(tunnel->connected);
    }
    EXPECT_EQ(m_browsers->calls.back(), QStringLiteral("disable 1 0"));
}

TEST_F(ConnectionControllerTest, AChangeOfServerThatFailsLeavesTheConnectionAsItWasAndSaysSo)
{
    connectTo(0);
    ASSERT_TRUE(m_controller->Connect(server(1)));
    FakeTunnel& next = madeTunnel(0);
    // Only the new tunnel fails. Nothing of the old connection has been touched by then, so there
    // is nothing to restore: no stop, no retirement and no second proxy start.
    next.GoDown();
    deliver();
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_EQ(m_controller->CurrentServer().destIp, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(m_tunnel->stopCalls, 0);
    EXPECT_FALSE(m_tunnel->retireLimit.has_value());
    EXPECT_EQ(m_localProxy->starts.size(), 1u);
    EXPECT_EQ(m_ui.shown,
              QStringList { QStringLiteral("Change Proxy: Could not connect to the server 192.168.1.2. The "
                                           "connection to 192.168.1.1 goes on.") })
        << "a message, not the question about a dropped connection";

    // A report it sends late is not heard, and the next change goes ahead.
    next.ComeUp();
    deliver();
    EXPECT_EQ(m_controller->CurrentServer().destIp, QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(m_controller->Connect(server(2)));
    comeUp();
    EXPECT_EQ(m_controller->CurrentServer().destIp, QStringLiteral("10.0.0.3"));
}

TEST_F(ConnectionControllerTest, ClosingOrDisconnectingDuringAChangeOfServer)
{
    connectTo(0);
    // Closing gives the change up; the connection stays until the disconnect.
    ASSERT_TRUE(m_controller->Connect(server(1)));
    // The change is still pending, so its tunnel is ended at once and the controller is no longer
    // busy. m_tunnel, which still carries the connection, is left alone.
    m_controller->StopWorkers();
    EXPECT_FALSE(madeTunnel(0).running);
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_TRUE(m_tunnel->connected);
    m_controller->ResumeAfterStop();

    // Closing once the new tunnel carries the connection, while our proxy has not yet said so.
    m_localProxy->listenLater = true;
    ASSERT_TRUE(m_controller->Connect(server(2)));
    // The index counts abandoned tunnels too: 0 was given up above, 1 is this change, and 2 will
    // be the last one.
    madeTunnel(1).ComeUp();
    deliver();
    m_controller->StopWorkers();
    EXPECT_FALSE(m_controller->IsBusy());
    // The move has already happened when the new tunnel came up, so closing must not fall back to
    // the earlier server, even though the proxy has not reported that it listens.
    EXPECT_EQ(m_controller->CurrentServer().destIp, QStringLiteral("10.0.0.3"));
    m_controller->ResumeAfterStop();
    // Completes the proxy start that the resume asked for, so the last part begins from a settled
    // connection.
    m_localProxy->ListenNow();

    // A disconnect during a change ends both tunnels and gives the browsers back.
    ASSERT_TRUE(m_controller->Connect(server(0)));
    m_controller->Disconnect(false);
    EXPECT_FALSE(madeTunnel(2).running);
    EXPECT_FALSE(madeTunnel(1).connected);
    EXPECT_FALSE(m_controller->IsConnected());
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_EQ(m_browsers->calls.back(), QStringLiteral("disable 1 0"));
}

TEST_F(ConnectionControllerTest, DisconnectGivesTheBrowsersBackAndCountsTheTime)
{
    m_settings.statsTotalTime = 100;
    SettingsManager& settings = m_settings;
    // The total comes from the settings when the controller starts.
    ConnectionController::Parts parts;
    // This second controller gets a tunnel and a local proxy of its own and takes ownership of
    // them, so nothing it does reaches the fakes that m_controller uses.
    parts.tunnel = std::make_unique<FakeTunnel>();
    parts.localProxy = std::make_unique<FakeLocalProxy>();
    ConnectionController fresh(
        settings, m_views, m_ui, m_clock, m_urlOpener, m_dir.file("other"), {}, std::move(parts));
    EXPECT_EQ(fresh.TotalSeconds(), 100);

    connectTo(0);
    // Time passes only when the timer is fired by hand, and each firing counts as one second.
    m_timers.Fire(TimerId::SecondTick);
    m_timers.Fire(TimerId::SecondTick);
    EXPECT_EQ(m_controller->ConnectionSeconds(), 2);
    m_controller->Disconnect(false);
    EXPECT_FALSE(m_controller->IsConnected());
    EXPECT_EQ(m_controller->Title(), QStringLiteral("Sarvelo Vezedevu - Disconnected"));
    EXPECT_EQ(m_browsers->calls.last(), QStringLiteral("disable 1 0"));
    // The result is 2 and not 102: m_controller was built before the setting became 100, so its
    // own total began without it and only the two ticks were added. The disconnect is what writes
    // the total back.
    EXPECT_EQ(m_settings.statsTotalTime, 2);
    EXPECT_EQ(m_controller->ConnectionSeconds(), 0);
    EXPECT_FALSE(m_timers.IsRunning(TimerId::SecondTick));
    EXPECT_TRUE(m_localProxy->running) << "the proxy stays until the program ends";
    EXPECT_TRUE(log().contains(QStringLiteral("Success: Plink disconnect succesfull")));
    EXPECT_TRUE(log().contains(QStringLiteral("Info: SVODoc::DisconnectUpdate proxy disabled")));
}

// With nothing connected there is nothing to undo, so neither the title nor the browsers may be
// touched. The start and end log lines are still written.
TEST_F(ConnectionControllerTest, AnIdleDisconnectOnlyLogs)
{
    m_controller->Disconnect(false);
    EXPECT_TRUE(m_views.titles.isEmpty());
    EXPECT_TRUE(m_browsers->calls.isEmpty());
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("Info: CSVODoc::disconnect started conSwitch:false")));
    EXPECT_TRUE(text.contains(QStringLiteral("Info: CSVODoc::disconnect ended")));
}

TEST_F(ConnectionControllerTest, ATunnelThatCannotStopKeepsTheConnection)
{
    connectTo(0);
    // If the controller reported a disconnect while the tunnel refused to stop, its state would
    // contradict a tunnel that is still open.
    m_tunnel->failStop = true;
    m_controller->Disconnect(false);
    EXPECT_TRUE(m_controller->IsConnected());
}

TEST_F(ConnectionControllerTest, ADisconnectWhileConnectingEndsTheAttempt)
{
    // Both ways of giving up must have the same result. The cases share one fixture, so each pass
    // has to end fully disconnected for the next Connect to be accepted.
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "the user disconnects", [this] { m_controller->Disconnect(false); } },
        { "the machine suspends", [this] { m_windowLogic.OnSuspend(); } },
    };
    for (const auto& [name, giveUp] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(m_controller->Connect(server(0)));
        giveUp();
        EXPECT_FALSE(m_controller->IsBusy());
        EXPECT_FALSE(m_tunnel->running) << "the attempt is ended";
        EXPECT_EQ(m_controller->Title(), QStringLiteral("Sarvelo Vezedevu - Disconnected"));

        // It came up all the same, its message already on the way: nothing uses it.
        m_tunnel->ComeUp();
        deliver();
        EXPECT_FALSE(m_controller->IsConnected());
        // Ignoring the late report is not enough: a tunnel that came up unasked would stay open,
        // so the controller has to close it too.
        EXPECT_FALSE(m_tunnel->connected) << "the tunnel nobody asked for is closed";
        EXPECT_TRUE(m_browsers->calls.isEmpty()) << m_browsers->calls.join(QLatin1Char('|')).toStdString();
    }
}

// The same m_tunnel serves both attempts, so the object alone does not show which attempt a report
// belongs to. Taking the old report for the new one would declare the second server connected
// before its tunnel is up.
TEST_F(ConnectionControllerTest, ALateTunnelOfAnEarlierAttemptIsNotTheNewOne)
{
    ASSERT_TRUE(m_controller->Connect(server(0)));
    m_tunnel->ComeUp(); // its message waits while the user moves on
    m_controller->Disconnect(false);
    ASSERT_TRUE(m_controller->Connect(server(1)));
    deliver();
    EXPECT_TRUE(m_controller->IsBusy()) << "still connecting to the second server";
    EXPECT_FALSE(m_controller->IsConnected());
    // The stale report must not close the tunnel either, since it is now at work on the second
    // attempt.
    EXPECT_TRUE(m_tunnel->running);

    m_tunnel->ComeUp();
    deliver();
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_EQ(m_controller->CurrentServer().destIp, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(m_browsers->calls, QStringList { QStringLiteral("set 1 0 1 127.0.0.1:8318") });
}

TEST_F(ConnectionControllerTest, TheBrowsersComeBackWheneverNothingIsConnected)
{
    // A change of server that finds none leaves the connection as it was.
    connectTo(0);
    // The search fails before anything is disconnected, so false here means "no change" and not
    // "connection lost".
    EXPECT_FALSE(m_controller->ConnectRandomByCountry(QStringLiteral("FR"), server(0)));
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_EQ(m_browsers->calls, QStringList { QStringLiteral("set 1 0 1 127.0.0.1:8318") });
    m_controller->Disconnect(false);

    // The program ends without a disconnect.
    QStringList calls;
    m_browsers->alsoRecordTo = &calls;
    connectTo(1);
    m_controller.reset();
    EXPECT_EQ(calls, (QStringList { QStringLiteral("set 1 0 1 127.0.0.1:8318"), QStringLiteral("disable 1 0") }));
}

TEST_F(ConnectionControllerTest, NoServerMeansNoConnect)
{
    // A null server is refused before any state changes, so the controller does not become busy
    // and a later connect is not blocked.
    EXPECT_FALSE(m_controller->Connect(nullptr));
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_TRUE(log().contains(QStringLiteral(
        "Fatal: CSVODoc::Connect(ServerInfo * Info) Connect failded Null ServerInfo when trying connect")));
}

TEST_F(ConnectionControllerTest, ATunnelWithoutAUsableKeyFailsTheConnect)
{
    m_tunnel->refuseStart = true;
    // A refused tunnel start is not returned as false. It takes the same route as a tunnel that
    // fails later, by way of deliver(), which is why the reconnect timer ends up running.
    ASSERT_TRUE(m_controller->Connect(server(0)));
    deliver();
    EXPECT_FALSE(m_controller->IsBusy());
    EXPECT_TRUE(m_timers.IsRunning(TimerId::Reconnect)) << "retried like any failed attempt";
}

TEST_F(ConnectionControllerTest, TheEncryptionSwitch)
{
    // The text names what a press would do, not the current state: "Disable" is shown while the
    // tunnel mode is on.
    EXPECT_EQ(m_controller->EncryptionButtonText(), QStringLiteral("Disable Encryption"));
    // With no connection, the switch only changes the setting and tells the views, so two presses
    // lead back to the tunnel mode.
    m_controller->ToggleEncryption();
    EXPECT_EQ(m_settings.proxyMode, ProxyMode::Direct);
    EXPECT_EQ(m_controller->EncryptionButtonText(), QStringLiteral("Enable Encryption"));
    EXPECT_EQ(m_views.hints.back(), UpdateHint::StateChanged);
    m_controller->ToggleEncryption();
    EXPECT_EQ(m_settings.proxyMode, ProxyMode::Tunnel);

    // Connected: reconnects to the same server in the other mode. The browsers are never restored
    // in between; the reconnect is no change of server, so they are pointed at the proxy once more.
    connectTo(1);
    m_controller->ToggleEncryption();
    deliver();
    EXPECT_EQ(m_settings.proxyMode, ProxyMode::Direct);
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_EQ(m_localProxy->starts.back().host, QStringLiteral("192.168.1.2"));
    // Exactly two equal "set" calls: one from the connect and one from the reconnect. A "disable"
    // between them would make the list longer and fail the comparison.
    EXPECT_EQ(m_browsers->calls, QStringList(2, QStringLiteral("set 1 0 1 127.0.0.1:8318")));
}

TEST_F(ConnectionControllerTest, ConnectLastFindsTheRememberedServerOrSaysSo)
{
    m_settings.SetLastProxy(
        { QStringLiteral("10.0.0.3"), QStringLiteral("192.168.1.3"), 3128, 22, QStringLiteral("US") });
    ASSERT_TRUE(m_controller->ConnectLast());
    EXPECT_EQ(m_tunnel->started.back().destIp, QStringLiteral("10.0.0.3"));
    // Ends the first attempt. While it was open, the next call would be refused for being busy,
    // and the false below would say nothing about the search for the server.
    m_tunnel->GoDown();
    deliver();

    // Only the country differs from the entry that was found above, US against FR, so matching
    // addresses and ports are not enough to find the server again.
    m_settings.SetLastProxy(
        { QStringLiteral("10.0.0.3"), QStringLiteral("192.168.1.3"), 3128, 22, QStringLiteral("FR") });
    EXPECT_FALSE(m_controller->ConnectLast());
    EXPECT_EQ(m_ui.shown.last(), QStringLiteral("Error: Can't connect to your last proxy"));
}

TEST_F(ConnectionControllerTest, StopWorkersEndsTheLocalProxyAndGivesUpAConnectAttempt)
{
    ASSERT_TRUE(m_controller->Connect(server(0)));
    m_controller->StopWorkers();
    EXPECT_EQ(m_localProxy->stops, 1);
    EXPECT_FALSE(m_tunnel->running);
    EXPECT_FALSE(m_controller->IsBusy());
    // The tunnel is told to end but is not waited for, so closing the program cannot hang on a
    // connect that gets no answer.
    EXPECT_EQ(m_tunnel->joinCalls, 0) << "nothing waits for a silent server";
}

TEST_F(ConnectionControllerTest, AClosingCancelledWhileConnectedGetsTheLocalProxyBackAsItWas)
{
    for (const bool encrypted : { true, false }) {
        SCOPED_TRACE(encrypted ? "through the tunnel" : "without encryption");
        m_settings.proxyMode = encrypted ? ProxyMode::Tunnel : ProxyMode::Direct;
        connectTo(0);
        // A copy, because the resume adds another entry to the list and back() then means the new
        // one.
        const auto before = m_localProxy->starts.back();
        m_controller->StopWorkers();
        EXPECT_FALSE(m_localProxy->running);
        EXPECT_TRUE(m_controller->IsConnected());
        // Reads as "if encrypted, the tunnel is still connected"; in the unencrypted pass there is
        // no tunnel to check.
        EXPECT_TRUE(!encrypted || m_tunnel->connected) << "the tunnel stays until the disconnect";

        m_controller->ResumeAfterStop();
        EXPECT_TRUE(m_localProxy->running);
        const auto after = m_localProxy->starts.back();
        // Compares the complete target, the account and the interface choice, so a resume that
        // rebuilt only part of the start would be noticed in either mode.
        EXPECT_EQ(std::tie(after.host, after.port, after.user, after.password, after.allInterfaces),
                  std::tie(before.host, before.port, before.user, before.password, before.allInterfaces));
        m_controller->Disconnect(false);
    }
    // The last pass ended with a disconnect, so a resume now must not start the proxy again.
    const size_t starts = m_localProxy->starts.size();
    m_controller->ResumeAfterStop();
    EXPECT_EQ(m_localProxy->starts.size(), starts) << "nothing to resume without a connection";
}

TEST_F(ConnectionControllerTest, TheSettingsCommandTakesOverWhatTheDialogGaveAndDisconnects)
{
    connectTo(0);
    SettingsForm edited;
    edited.checkUpdates = false;
    edited.setIeProxy = false;
    edited.useLocalProxy = true;
    edited.logExtended = true;
    edited.localPort = 9090;
    edited.proxy = {
        1, QStringLiteral("proxy.corp"), QStringLiteral("3128"), QStringLiteral("u"), QStringLiteral("p")
    };
    m_ui.settingsAnswers.push_back(edited);
    // Puts the log at its default levels first, so that the AllLevels found below can only come
    // from the accepted dialog.
    m_log.SetLevelMask(Log::DefaultMask);
    m_controller->Commands().OpenSettings();

    ASSERT_EQ(m_ui.settingsShown.size(), 1u);
    EXPECT_EQ(m_ui.settingsShown[0].localPort, 8080) << "the dialog starts from the stored settings";
    EXPECT_FALSE(m_settings.checkUpdates);
    EXPECT_FALSE(m_settings.setIeProxy);
    EXPECT_TRUE(m_settings.useLocalProxy);
    EXPECT_EQ(m_settings.localPort, 9090);
    EXPECT_EQ(m_settings.GetInternalProxy(), edited.proxy);
    EXPECT_EQ(m_log.LevelMask(), Log::AllLevels) << "the extended log starts at once";
    EXPECT_FALSE(m_controller->IsConnected()) << "the new settings apply from the next connect";

    // Cancel changes nothing, connection included.
    connectTo(0);
    // The one queued answer has been used up, and a dialog without an answer counts as cancelled.
    // Port 9090 from the accepted form must therefore survive.
    m_controller->Commands().OpenSettings();
    EXPECT_TRUE(m_controller->IsConnected());
    EXPECT_EQ(m_settings.localPort, 9090);
}

TEST_F(ConnectionControllerTest, TheAccountCommandStoresTheAcceptedAccountAndDisconnects)
{
    connectTo(0);
    // No credentials are queued yet, so this first call acts as a cancelled dialog. It shows the
    // form filled with the stored user name and keeps the connection.
    m_controller->Commands().ChangeAccount();
    EXPECT_TRUE(m_controller->IsConnected()) << "cancelled";
    ASSERT_EQ(m_ui.loginFormsShown.size(), 1u);
    EXPECT_EQ(m_ui.loginFormsShown[0].username, QStringLiteral("user"));

    m_ui.credentials.push_back(LoginForm { QStringLiteral("other"), QStringLiteral("secret"), {} });
    // Accepting replaces the stored name and password and ends the connection, which had been made
    // with the old account.
    m_controller->Commands().ChangeAccount();
    EXPECT_EQ(m_settings.username, QStringLiteral("other"));
    EXPECT_EQ(m_settings.password, QStringLiteral("secret"));
    EXPECT_FALSE(m_controller->IsConnected());
    EXPECT_TRUE(m_exchange->requests.empty()) << "the next exchange uses the account; none starts now";
}

TEST_F(ConnectionControllerTest, HelpAndOpenVpnCommands)
{
    m_controller->Commands().OpenHelp();
    EXPECT_EQ(m_urlOpener.opened, QStringList { QStringLiteral("https://service.test/help.php") });

    connectTo(0);
    // Without a queued answer the question counts as No: OpenVPN is not started and the connection
    // stays. Only the queued true further down leads to both the disconnect and the single launch.
    m_controller->Commands().LaunchOpenVpn();
    EXPECT_TRUE(m_controller->IsConnected()) << "No keeps the tunnel";
    EXPECT_EQ(m_openVpnLaunches, 0);
    m_ui.openVpnAnswers.push_back(true);
    m_controller->Commands().LaunchOpenVpn();
    EXPECT_FALSE(m_controller->IsConnected()) << "the SSH tunnel ends before OpenVPN starts";
    EXPECT_EQ(m_openVpnLaunches, 1);
}

} // namespace
