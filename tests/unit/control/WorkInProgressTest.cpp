// What the window says of the work under way: the status line, the list's place when the list
// cannot be had, and the results of an update check.

#include "unit/control/ControllerFixture.h"

#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using Status = IServiceExchange::Status;

class WorkInProgressTest : public ControllerFixture
{
protected:
    // QList::value gives an empty string for an index out of range, so this also works before any
    // activity was reported, when the index is -1.
    QString line() const { return m_views.activities.value(m_views.activities.size() - 1); }
};

TEST_F(WorkInProgressTest, TheStatusLineSaysTheMostPressingWorkAndFallsSilentWhenItEnds)
{
    m_controller->Service().CheckForUpdate();
    deliver();
    EXPECT_EQ(line(), QStringLiteral("Checking for a newer version..."));
    // The update check is still unanswered here, so both kinds of work are under way and the line
    // has to choose.
    m_controller->Service().StartExchange(true);
    deliver();
    EXPECT_EQ(line(), QStringLiteral("Downloading the server list...")) << "the list comes first";
    // The end of the lesser work must not clear or change the line while the download goes on.
    m_updateCheck->Answer(QStringLiteral("1.4.1"), 21);
    deliver();
    EXPECT_EQ(line(), QStringLiteral("Downloading the server list..."));
    // Nothing outranks the pass that the list's arrival starts: each of its steps shows.
    m_exchange->Succeed("10.0.0.1;192.168.1.1;3128;22;;;DE;A;0\r\n");
    deliver();

    // The list's arrival started a pass over its one server.
    ASSERT_TRUE(WaitUntil(
        [this] { return m_views.activities.contains(QStringLiteral("Measuring response times: 1 of 1 servers")); },
        30s))
        << m_views.activities.join(QLatin1Char('|')).toStdString();
    // The whole history is searched, not the last line, because the pass may have moved on between
    // two looks.
    EXPECT_TRUE(m_views.activities.contains(QStringLiteral("Measuring response times: 0 of 1 servers")));
    ASSERT_TRUE(WaitUntil([this] { return line().isEmpty(); }, 30s));
}

TEST_F(WorkInProgressTest, ARetryWaitingSaysWhenItComesUntilItComesOrIsStopped)
{
    m_settings.SetLastProxy(
        { QStringLiteral("10.0.0.3"), QStringLiteral("192.168.1.3"), 3128, 22, QStringLiteral("US") });
    // The wait ends once by its timer and once by the user pressing the connect button; both must
    // clear the line.
    for (const bool stopByUser : { false, true }) {
        SCOPED_TRACE(stopByUser ? "stopped" : "retried");
        ASSERT_TRUE(m_controller->Connect(server(2)));
        // The loss of the tunnel takes effect at deliver(), which sets the reconnection the line
        // announces.
        m_tunnel->GoDown();
        deliver();
        EXPECT_TRUE(line().startsWith(QStringLiteral("Not connected: trying again at "))) << line().toStdString();
        if (stopByUser) {
            m_windowLogic.ToolStrip().OnConnect();
        } else {
            ASSERT_TRUE(m_timers.Fire(TimerId::Reconnect));
        }
        EXPECT_EQ(line(), QString());
        // Leaves no connection behind, so that the next round starts from the same state.
        m_controller->Disconnect(false);
    }
}

TEST_F(WorkInProgressTest, AListThatCannotBeHadSaysSoInItsPlace)
{
    m_controller->Servers().Clear();
    for (int failure = 1; failure <= 3; ++failure) {
        // The clock is not moved between the rounds, so the exchange has to be forced past the 40
        // second wait.
        m_controller->Service().StartExchange(true);
        m_exchange->Fail(Status::NoServerList);
        deliver();
        // The hints pile up over the rounds, so finding none after the first and second failures
        // shows that it was not sent early.
        const bool told = std::find(m_views.hints.begin(), m_views.hints.end(), UpdateHint::ListDownloadFailed)
                          != m_views.hints.end();
        EXPECT_EQ(told, failure == 3) << failure;
    }
    EXPECT_EQ(m_views.hints.back(), UpdateHint::ListDownloadFailed) << "after the list error's question";
}

TEST_F(WorkInProgressTest, AnUpdateCheckWithoutAnswerSaysSo)
{
    m_controller->Service().CheckForUpdate();
    // A check without an answer has to be reported differently from "no newer version", and it
    // also ends the activity.
    m_updateCheck->Fail();
    deliver();
    EXPECT_EQ(m_ui.shown,
              QStringList { QStringLiteral("Update check failed: The main server did not answer, so it is not known "
                                           "whether a newer version exists. Please try again later.") });
    EXPECT_EQ(line(), QString());
}

TEST_F(WorkInProgressTest, TheConnectedServersResponseTimeFollowsEachMeasurement)
{
    connectTo(1);
    for (const int32_t milliseconds : { 40, 75 }) {
        // Times are matched to servers by destIp, and the second round replaces 40 with 75.
        m_controller->ApplyResponseTimes({ { QStringLiteral("10.0.0.2"), milliseconds } });
        EXPECT_EQ(m_controller->CurrentServer().responseTime, milliseconds);
    }
    m_controller->ApplyResponseTimes({ { QStringLiteral("10.0.0.1"), 9 } });
    EXPECT_EQ(m_controller->CurrentServer().responseTime, 75) << "another server's time is not the connected one's";
}

TEST_F(WorkInProgressTest, APassStoppedForTheExitQuestionIsMadeAgainOnlyWhenTheUserStays)
{
    m_controller->StopWorkers();
    m_windowLogic.OnPingDone(nullptr);
    // Runs whatever the call above may have posted, so that a pass started late would show up in
    // the requests.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(m_echo->requests.empty()) << "closing goes on without a new pass";

    // The same OnPingDone that did nothing while stopping now leads to a full pass over the three
    // servers.
    m_controller->ResumeAfterStop();
    m_windowLogic.OnPingDone(nullptr);
    EXPECT_TRUE(WaitUntil(
        [this] { return m_views.activities.contains(QStringLiteral("Measuring response times: 3 of 3 servers")); },
        30s));
}

} // namespace
