/*
 * Checks which servers a ping pass asks, which value it keeps and when the PingRepeat timer leads
 * to another pass. Answers are queued by address before the pass starts; passHandled then runs the
 * event loop until the views have received a new hint. The timer is fired by the test, so no
 * minute is waited for.
 */
#include "unit/control/ControllerFixture.h"

#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

class PingRepeatTest : public ControllerFixture
{
protected:
    /** Runs the event loop until the main window has handled a finished pass. */
    bool passHandled()
    {
        // The wait ends at the first new hint of whatever kind, or after 30 s. Only
        // ResponseTimesChanged hints are counted, so a timeout or another hint gives false.
        const size_t before = m_handled;
        WaitUntil([this] { return m_views.hints.size() != m_seenHints; }, 30s);
        for (size_t i = m_seenHints; i < m_views.hints.size(); ++i) {
            m_handled += m_views.hints[i] == UpdateHint::ResponseTimesChanged ? 1 : 0;
        }
        m_seenHints = m_views.hints.size();
        return m_handled > before;
    }

    // Queues one echo result for each value. A negative value plays a failed echo and gets 11 in
    // place of 0 as its second field.
    void answer(const char* address, std::vector<int32_t> milliseconds)
    {
        for (int32_t value : milliseconds) {
            m_echo->answers[QString::fromLatin1(address)].push_back({ value, value < 0 ? 11 : 0 });
        }
    }

    // An index into m_views.hints, so a test may clear the hints only before its first
    // passHandled.
    size_t m_seenHints = 0;
    size_t m_handled = 0;
};

TEST_F(PingRepeatTest, OnlyUnmeasuredServersArePingedAgainAtMostThreeTimes)
{
    answer("10.0.0.1", { 80, 60 });
    answer("10.0.0.2", { -1, 40 }); // the first echo failed: no value this pass
    m_views.hints.clear();
    ASSERT_TRUE(m_controller->MeasureResponseTimes());
    ASSERT_TRUE(passHandled());
    EXPECT_EQ(m_controller->Servers().GetAt(0)->responseTime, 60);
    EXPECT_EQ(m_controller->Servers().GetAt(1)->responseTime, -1);
    EXPECT_EQ(m_timers.Interval(TimerId::PingRepeat), 60000);

    for (int repeat = 1; repeat <= 3; ++repeat) {
        SCOPED_TRACE(repeat);
        m_echo->requests.clear();
        ASSERT_TRUE(m_timers.Fire(TimerId::PingRepeat));
        ASSERT_TRUE(passHandled());
        QStringList pinged;
        for (const auto& request : m_echo->requests) {
            pinged << request.address;
        }
        pinged.removeDuplicates();
        EXPECT_EQ(pinged, (QStringList { QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3") }));
        // The timer is set again after repeats 1 and 2 but not after 3.
        EXPECT_EQ(m_timers.IsRunning(TimerId::PingRepeat), repeat < 3);
    }

    // A new exchange starts the count again.
    m_windowLogic.OnCommBegins();
    m_controller->MeasureResponseTimes();
    ASSERT_TRUE(passHandled());
    EXPECT_TRUE(m_timers.IsRunning(TimerId::PingRepeat));
}

TEST_F(PingRepeatTest, AListWhoseServersAreAllMeasuredStartsNoPass)
{
    for (int i = 0; i < m_controller->Servers().GetCount(); ++i) {
        m_controller->Servers().GetAt(i)->responseTime = 10 + i;
    }
    EXPECT_TRUE(m_controller->MeasureResponseTimes());
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_echo->requests.empty());
    EXPECT_FALSE(m_timers.IsRunning(TimerId::PingRepeat));
}

TEST_F(PingRepeatTest, ServersSharingAnAddressArePingedOnceAndBothGetTheValue)
{
    m_controller->Servers().Clear();
    m_controller->Servers().Load("10.0.0.9;r1;1;22;;;DE;;0\r\n10.0.0.9;r2;2;22;;;DE;;0\r\n");
    answer("10.0.0.9", { 25, 30 });
    m_views.hints.clear();
    m_controller->MeasureResponseTimes();
    ASSERT_TRUE(passHandled());
    // Two echoes for the one address, not two for each of the list's lines; the lower of 25 and 30
    // goes to both servers.
    EXPECT_EQ(m_echo->requests.size(), 2u);
    EXPECT_EQ(m_controller->Servers().GetAt(0)->responseTime, 25);
    EXPECT_EQ(m_controller->Servers().GetAt(1)->responseTime, 25);
}

} // namespace
