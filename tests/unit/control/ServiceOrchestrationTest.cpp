#include "unit/control/ControllerFixture.h"

namespace {

using Status = IServiceExchange::Status;

// Two servers, each line ended by CR LF. A success with this list leaves the controller with two
// records.
const QByteArray List = "10.0.0.1;192.168.1.1;3128;22;;;DE;A;0\r\n10.0.0.2;192.168.1.2;3128;22;;;NL;B;0\r\n";

class ServiceOrchestrationTest : public ControllerFixture
{
protected:
    /** An exchange that ends as the test says, taken over by the main window. */
    void exchange(const std::function<void()>& end)
    {
        // Passing true starts the exchange whatever the time since the last one. The assertion
        // below leaves only this helper when it fails, so the calling test runs on without end()
        // having been called.
        m_controller->Service().StartExchange(true);
        ASSERT_TRUE(m_exchange->running);
        end();
        deliver();
    }

    LoginForm form(const char* user, const char* password) const
    {
        // The proxy part of the form stays at its defaults.
        return { QString::fromLatin1(user), QString::fromLatin1(password), {} };
    }
};

TEST_F(ServiceOrchestrationTest, AFirstStartAsksForTheAccountBeforeAnyRequest)
{
    // An empty user name is what makes the session ask for the account before it sends anything.
    m_settings.username.clear();
    m_browsers->systemProxyServer = QStringLiteral("proxy.corp:3128");
    m_ui.credentials = { form("new", "secret") };
    m_controller->Service().StartExchange(true);
    ASSERT_EQ(m_ui.loginFormsShown.size(), 1u);
    // The system's "proxy.corp:3128" is split at the colon into the form's host and port.
    EXPECT_EQ(m_ui.loginFormsShown[0].proxy.proxyType, 1) << "the system's proxy is offered as the internal one";
    EXPECT_EQ(m_ui.loginFormsShown[0].proxy.host, QStringLiteral("proxy.corp"));
    EXPECT_EQ(m_ui.loginFormsShown[0].proxy.port, QStringLiteral("3128"));
    // The name from the form reaches the settings, and the request is built from the new values
    // rather than the empty ones.
    EXPECT_EQ(m_settings.username, QStringLiteral("new"));
    ASSERT_EQ(m_exchange->requests.size(), 1u);
    EXPECT_EQ(m_exchange->requests[0].path, QStringLiteral("/pwd_check.php?u=new&p=secret"));
    EXPECT_EQ(m_exchange->requests[0].baseUrl, QStringLiteral("https://service.test/svo/"));
}

TEST_F(ServiceOrchestrationTest, CancellingTheFirstLoginClosesTheProgram)
{
    m_settings.username.clear();
    // No credentials are queued, which stands for the user cancelling the form.
    m_controller->Service().StartExchange(true);
    EXPECT_EQ(m_ui.shown, (QStringList { QStringLiteral("login?"), QStringLiteral("close") }));
    EXPECT_TRUE(m_exchange->requests.empty());
}

TEST_F(ServiceOrchestrationTest, ExchangesWaitFortySecondsUnlessAsked)
{
    exchange([this] { m_exchange->Succeed(List); });
    // The clock counts milliseconds, so this is one short of the 40 seconds.
    m_clock.Advance(39999);
    m_controller->Service().StartExchange(false);
    EXPECT_EQ(m_exchange->requests.size(), 1u) << "too soon after the last one";
    m_controller->Service().StartExchange(true);
    EXPECT_EQ(m_exchange->requests.size(), 2u) << "asked for, it starts at once";

    // One still marked running is never doubled.
    m_clock.Advance(60000);
    // The second exchange was never ended, so although 60 seconds have passed the count stays at
    // 2.
    m_controller->Service().StartExchange(false);
    EXPECT_EQ(m_exchange->requests.size(), 2u);
}

TEST_F(ServiceOrchestrationTest, AnExchangeStoppedForTheExitQuestionStartsAgainOnCancel)
{
    m_controller->Service().StartExchange(true);
    ASSERT_TRUE(m_exchange->running);
    m_controller->StopWorkers();
    EXPECT_FALSE(m_exchange->running);
    // The stopped request is not continued but made again, hence two requests.
    m_controller->ResumeAfterStop();
    EXPECT_TRUE(m_exchange->running);
    EXPECT_EQ(m_exchange->requests.size(), 2u);

    // Nothing was running: nothing starts.
    m_exchange->Succeed(List);
    deliver();
    // This also shows that the earlier stop is forgotten: otherwise resuming would send a third
    // request.
    m_controller->StopWorkers();
    m_controller->ResumeAfterStop();
    EXPECT_EQ(m_exchange->requests.size(), 2u);
}

TEST_F(ServiceOrchestrationTest, ASuccessLoadsTheListAndMeasuresIt)
{
    // Drops the hints left by the fixture's own set-up, so that the first two below come from this
    // exchange.
    m_views.hints.clear();
    exchange([this] { m_exchange->Succeed(List, QStringLiteral("1.4.1"), 21); });
    EXPECT_EQ(m_controller->Servers().GetCount(), 2);
    const std::vector<UpdateHint> expected { UpdateHint::ListAboutToLoad, UpdateHint::ListLoaded };
    // Only the first two hints are compared, as the measuring that follows may add more. The views
    // must hear of the change before the old list goes and again once the new one is there.
    EXPECT_EQ(std::vector<UpdateHint>(m_views.hints.begin(), m_views.hints.begin() + 2), expected);
    EXPECT_TRUE(m_controller->Servers().GetAt(0)->responseTime == -1);
    EXPECT_TRUE(m_timers.running.count(TimerId::ServiceRetry));
    // After a success the retry timer waits 30 minutes, against 60000 ms after a failed list
    // download.
    EXPECT_EQ(m_timers.Interval(TimerId::ServiceRetry), 30 * 60 * 1000);
    EXPECT_FALSE(m_controller->Service().IsUpdateAvailable());
    EXPECT_TRUE(m_ui.shown.isEmpty());
}

TEST_F(ServiceOrchestrationTest, ARefusedPasswordAsksAgainAndARetryFollowsAtOnce)
{
    m_ui.credentials = { form("user", "right") };
    // One delivery covers the whole chain: the error is shown, the form is asked for and the
    // second request goes out.
    exchange([this] { m_exchange->Fail(Status::LoginRefused); });
    EXPECT_EQ(
        m_ui.shown.first(),
        QStringLiteral("Error: User credentials are invalid, check your login details, or contact customer support "
                       "for assistance."));
    ASSERT_EQ(m_ui.loginFormsShown.size(), 1u);
    EXPECT_EQ(m_ui.loginFormsShown[0].password, QStringLiteral("pass")) << "filled with the refused values";
    ASSERT_EQ(m_exchange->requests.size(), 2u);
    EXPECT_EQ(m_exchange->requests[1].path, QStringLiteral("/pwd_check.php?u=user&p=right"));
    EXPECT_EQ(m_exchange->stops, 1) << "the failed worker was taken over first";
}

TEST_F(ServiceOrchestrationTest, NoAnswerTellsSoAndACancelledLoginCloses)
{
    // With no credentials queued, the login that follows the error counts as cancelled and the
    // program closes.
    exchange([this] { m_exchange->Fail(Status::NoLoginAnswer); });
    EXPECT_EQ(m_ui.shown,
              (QStringList {
                  QStringLiteral("Connection error: Connection to server wasn't successful, can't validate access key"),
                  QStringLiteral("login?"),
                  QStringLiteral("close") }));
}

TEST_F(ServiceOrchestrationTest, TheThirdListFailureShowsTheListErrorAndASuccessResetsTheCount)
{
    // The first two failures each set a retry in 60 seconds. The third asks the user instead, and
    // no timed retry is left.
    const std::vector<int> expectedRetryTimer { 60000, 60000, -1 };
    for (int failure = 1; failure <= 3; ++failure) {
        SCOPED_TRACE(failure);
        m_clock.Advance(50000);
        exchange([this] { m_exchange->Fail(Status::NoServerList); });
        EXPECT_EQ(m_timers.Interval(TimerId::ServiceRetry), expectedRetryTimer[static_cast<size_t>(failure - 1)]);
        EXPECT_EQ(m_ui.shown.isEmpty(), failure < 3);
    }
    EXPECT_EQ(m_ui.shown, QStringList { QStringLiteral("list error?") });
    // The counter reads 4 after these three failures, so do not take it for the number of failed
    // exchanges.
    EXPECT_EQ(m_controller->Service().Failures(), 4);

    m_ui.listErrorRetries = { true };
    m_clock.Advance(50000);
    exchange([this] { m_exchange->Fail(Status::NoServerList); });
    // Three failures in the loop, one more here and the retry make five. The retry is still
    // running, and the Succeed below ends it.
    EXPECT_EQ(m_exchange->requests.size(), 5u) << "Retry starts an exchange at once";
    m_exchange->Succeed(List);
    deliver();
    EXPECT_EQ(m_controller->Service().Failures(), 0);
}

TEST_F(ServiceOrchestrationTest, AMissingKeyAsksWhetherToTryAgain)
{
    // The first answer starts a second exchange; the second answer gives up, so the count stays at
    // 2 after the next failure.
    m_ui.certificateRetries = { true, false };
    exchange([this] { m_exchange->Fail(Status::KeyDownloadFailed); });
    ASSERT_EQ(m_exchange->requests.size(), 2u);
    m_exchange->Fail(Status::KeyDownloadFailed);
    deliver();
    EXPECT_EQ(m_exchange->requests.size(), 2u);
    EXPECT_EQ(m_ui.shown, (QStringList(2, QStringLiteral("certificate retry?"))));
}

TEST_F(ServiceOrchestrationTest, TheUpdateOfferComesBackOnlyAfterTwoDays)
{
    m_ui.updateAnswers = { false };
    exchange([this] { m_exchange->Succeed(List, QStringLiteral("1.4.2"), 21); });
    EXPECT_TRUE(m_controller->Service().IsUpdateAvailable());
    EXPECT_EQ(m_ui.shown, QStringList { QStringLiteral("update?") });
    // Declining stores the time of the offer, and the pause is measured from it.
    EXPECT_EQ(m_settings.statsRemindTime, m_clock.Now());

    // Exactly at the end of the pause the offer is still held back; one tick later it comes.
    m_clock.now += ServiceSession::UpdateReminderPause;
    exchange([this] { m_exchange->Succeed(List, QStringLiteral("1.4.2"), 21); });
    EXPECT_EQ(m_ui.shown.size(), 1) << "declined: quiet for 48 hours";

    m_clock.now += 1;
    m_ui.updateAnswers = { true };
    exchange([this] { m_exchange->Succeed(List, QStringLiteral("1.4.2"), 21); });
    EXPECT_EQ(m_ui.shown.size(), 2);
    EXPECT_EQ(m_urlOpener.opened, QStringList { FakeControllerParts::Site().updateUrl })
        << "the deployment's address, not one made from its web site";

    // Accepting does not move the reminder: the next exchange offers again.
    exchange([this] { m_exchange->Succeed(List, QStringLiteral("1.4.2"), 21); });
    EXPECT_EQ(m_ui.shown.size(), 3);

    // With the setting off, the exchange still succeeds but a newer version is no longer offered.
    m_settings.checkUpdates = false;
    exchange([this] { m_exchange->Succeed(List, QStringLiteral("1.4.2"), 21); });
    EXPECT_EQ(m_ui.shown.size(), 3);
}

TEST_F(ServiceOrchestrationTest, TheManualUpdateCheck)
{
    connectTo(0);
    m_controller->Service().CheckForUpdate();
    m_controller->Service().CheckForUpdate();
    EXPECT_EQ(m_updateCheck->stops, 1) << "a second press waits for the first check";
    // The same version and number that a plain success reports, so nothing newer exists and the
    // user is told so.
    m_updateCheck->Answer(QStringLiteral("1.4.1"), 21);
    deliver();
    EXPECT_EQ(m_ui.shown,
              QStringList { QStringLiteral("Update is not available: You are running the latest version.") });

    m_controller->Service().CheckForUpdate();
    m_ui.updateAnswers = { true };
    // The second number drops from 21 to 1, yet this counts as newer because the version itself is
    // higher.
    m_updateCheck->Answer(QStringLiteral("2.0.0"), 1);
    deliver();
    EXPECT_FALSE(m_controller->IsConnected()) << "accepting disconnects first";
    EXPECT_EQ(m_urlOpener.opened, QStringList { FakeControllerParts::Site().updateUrl });
}

TEST_F(ServiceOrchestrationTest, TimersRefreshAndRetry)
{
    m_windowLogic.Start();
    EXPECT_EQ(m_exchange->requests.size(), 1u) << "the first show starts an exchange";
    EXPECT_EQ(m_timers.Interval(TimerId::ServiceRefresh), 30 * 60 * 1000);
    m_exchange->Succeed(List);
    deliver();
    // Exactly 40 seconds is enough, while 39999 ms is too soon.
    m_clock.Advance(40000);
    // Fire has to succeed first, otherwise the counts below would say nothing about the timer.
    ASSERT_TRUE(m_timers.Fire(TimerId::ServiceRefresh));
    EXPECT_EQ(m_exchange->requests.size(), 2u) << "the refresh";
    EXPECT_EQ(m_timers.Interval(TimerId::ServiceRefresh), 30 * 60 * 1000);

    m_exchange->Fail(Status::NoServerList);
    deliver();
    // Matches the 60 second retry interval and is also past the 40 second wait between exchanges.
    m_clock.Advance(60000);
    ASSERT_TRUE(m_timers.Fire(TimerId::ServiceRetry));
    EXPECT_EQ(m_exchange->requests.size(), 3u) << "a failed exchange is tried again";
}

TEST_F(ServiceOrchestrationTest, SuspendDisconnectsAndResumeReconnectsAndRefreshesSoon)
{
    connectTo(1);
    m_windowLogic.OnSuspend();
    EXPECT_FALSE(m_controller->IsConnected());
    EXPECT_FALSE(m_timers.IsRunning(TimerId::ServiceRefresh));
    m_windowLogic.OnResume();
    // After waking, the refresh comes in 30 seconds instead of 30 minutes, and the reconnection
    // earlier still, after 10.
    EXPECT_EQ(m_timers.Interval(TimerId::ServiceRefresh), 30000);
    EXPECT_EQ(m_timers.Interval(TimerId::Reconnect), 10000);
    ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
    // The reconnection goes to the server in use before the suspend, not to the first in the list.
    EXPECT_EQ(m_tunnel->started.back().destIp, QStringLiteral("10.0.0.2"));
}

} // namespace
