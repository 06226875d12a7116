#include "latency/PingPass.h"

#include "fakes/FakeIcmpEcho.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <latch>
#include <optional>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const QString A = QStringLiteral("198.51.100.1");
const QString B = QStringLiteral("198.51.100.2");
const QString C = QStringLiteral("198.51.100.3");

constexpr IcmpEchoResult answer(int32_t milliseconds)
{
    return { milliseconds, 0 };
}
constexpr IcmpEchoResult NoAnswer { -1, 110 };

/** Records the pass's messages to the main window. */
class PingListener final : public QObject, public IPingListener
{
public:
    void OnPingProgress(int measured, int total) override { progress.push_back({ measured, total }); }
    void OnPingDone(std::shared_ptr<const ResponseTimes> results) override
    {
        if (onDone) {
            onDone();
        }
        ++done;
        reports.push_back(std::move(results));
        m_loop.quit();
    }

    /** Runs the event loop until this many passes have reported. @return false on time-out */
    bool WaitForDone(int count)
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &m_loop, [this] { m_loop.exit(1); });
        guard.start(60000);
        while (done < count) {
            if (m_loop.exec() != 0) {
                return false;
            }
        }
        return true;
    }

    MessageTarget<IPingListener> Target() { return { this, this }; }

    int done = 0;
    std::vector<std::shared_ptr<const ResponseTimes>> reports;
    std::vector<std::pair<int, int>> progress;
    std::function<void()> onDone;

private:
    QEventLoop m_loop;
};

std::shared_ptr<const QStringList> list(QStringList addresses)
{
    return std::make_shared<const QStringList>(std::move(addresses));
}

class PingPassTest : public testing::Test
{
protected:
    /** Runs a pass to its end and joins it. */
    std::shared_ptr<const ResponseTimes> completePass(const QStringList& addresses)
    {
        const int before = m_listener.done;
        EXPECT_TRUE(m_measurement.Start(m_listener.Target(), list(addresses)));
        EXPECT_TRUE(m_listener.WaitForDone(before + 1));
        m_measurement.Stop();
        return m_listener.reports.back();
    }

    std::vector<QString> echoedAddresses() const
    {
        std::vector<QString> result;
        for (const auto& request : m_script->requests) {
            result.push_back(request.address);
        }
        return result;
    }

    std::shared_ptr<FakeIcmpEcho::Script> m_script = std::make_shared<FakeIcmpEcho::Script>();
    LogCapture m_log;
    PingListener m_listener;
    // Last, so that its worker ends before what it uses.
    PingPass m_measurement { FakeIcmpEcho::Factory(m_script) };
};

TEST_F(PingPassTest, KeepsTheFirstAnswerOrABetterSecondOne)
{
    struct Case {
        QString address;
        IcmpEchoResult first;
        IcmpEchoResult second;
        std::optional<int32_t> kept;
    };
    const std::vector<Case> cases = {
        { QStringLiteral("10.0.0.1"), answer(80), answer(60), 60 },
        { QStringLiteral("10.0.0.2"), answer(60), answer(80), 60 },
        { QStringLiteral("10.0.0.3"), answer(60), NoAnswer, 60 },
        { QStringLiteral("10.0.0.4"), NoAnswer, answer(40), std::nullopt },
        { QStringLiteral("10.0.0.5"), answer(0), answer(30), std::nullopt },
        { QStringLiteral("10.0.0.6"), answer(25), answer(0), 25 },
        { QStringLiteral("10.0.0.7"), NoAnswer, NoAnswer, std::nullopt },
    };
    QStringList addresses;
    ResponseTimes expected;
    std::vector<QString> expectedEchoes;
    for (const Case& item : cases) {
        m_script->answers[item.address] = { item.first, item.second };
        addresses << item.address;
        if (item.kept) {
            expected[item.address] = *item.kept;
        }
        expectedEchoes.insert(expectedEchoes.end(), { item.address, item.address });
    }

    EXPECT_TRUE(m_listener.reports.empty());
    const auto results = completePass(addresses);

    ASSERT_NE(results, nullptr);
    EXPECT_EQ(*results, expected);
    // One server after the other, each echo finished before the next one starts.
    EXPECT_EQ(echoedAddresses(), expectedEchoes);
    EXPECT_EQ(m_listener.done, 1);
    std::vector<std::pair<int, int>> progress;
    for (int measured = 0; measured <= int(cases.size()); ++measured) {
        progress.push_back({ measured, int(cases.size()) });
    }
    EXPECT_EQ(m_listener.progress, progress) << "the window follows the pass server by server";
    EXPECT_FALSE(m_measurement.IsRunning());
    EXPECT_EQ(m_script->opens, 1);
    EXPECT_EQ(m_script->closes, 1);
}

TEST_F(PingPassTest, AnAddressListedTwiceIsMeasuredTwiceAndKeepsTheLaterMeasurement)
{
    m_script->answers[A] = { answer(80), answer(60), answer(90), answer(95) };
    m_script->answers[B] = { answer(5), answer(7) };

    const auto results = completePass({ A, B, A });

    ASSERT_NE(results, nullptr);
    EXPECT_EQ(*results, (ResponseTimes { { A, 90 }, { B, 5 } }));
    EXPECT_EQ(echoedAddresses(), (std::vector<QString> { A, A, B, B, A, A }));
}

TEST_F(PingPassTest, EachPassStartsAFreshTableAndAnEarlierCopyStaysIntact)
{
    m_script->answers[A] = { answer(10), answer(12), NoAnswer, NoAnswer };
    const auto first = completePass({ A });
    const auto second = completePass({ A });

    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*first, (ResponseTimes { { A, 10 } }));
    EXPECT_THAT(*second, IsEmpty());
    EXPECT_EQ(m_script->opens, 2);
}

TEST_F(PingPassTest, StopBetweenTheEchoesAbandonsThePassWithoutResults)
{
    m_script->answers[A] = { answer(10), answer(12), answer(20), answer(21) };
    const auto earlier = completePass({ A });
    m_script->answers[B] = { answer(30), answer(31) };
    m_script->afterEcho = [this](const QString& address, size_t) {
        if (address == B) {
            m_measurement.RequestStop();
        }
    };

    ASSERT_TRUE(m_measurement.Start(m_listener.Target(), list({ A, B, C })));
    ASSERT_TRUE(m_script->WaitForReleased(2));

    // Abandoned without being joined (the exit question's Cancel calls the stop off): it ends on
    // its own, reports no table, and the next pass starts.
    ASSERT_TRUE(m_listener.WaitForDone(2));
    EXPECT_FALSE(m_measurement.IsRunning());
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(m_listener.reports.back(), nullptr);
    EXPECT_EQ(m_listener.progress.back(), std::make_pair(1, 3)) << "A was measured, B was not";
    EXPECT_EQ(echoedAddresses(), (std::vector<QString> { A, A, A, A, B }));
    m_script->afterEcho = nullptr;
    m_script->answers[C] = { answer(40), answer(41) };
    const auto next = completePass({ C });
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, (ResponseTimes { { C, 40 } }));
}

TEST_F(PingPassTest, StopBeforeAnAddressEndsThePassWithTheResultsSoFar)
{
    m_script->answers[A] = { answer(10), answer(12) };
    m_script->answers[B] = { answer(20), answer(22) };
    m_script->afterEcho = [this](const QString&, size_t number) {
        if (number == 2) {
            m_measurement.RequestStop();
        }
    };

    const auto results = completePass({ A, B, C });

    ASSERT_NE(results, nullptr);
    EXPECT_EQ(*results, (ResponseTimes { { A, 10 } }));
    EXPECT_EQ(echoedAddresses(), (std::vector<QString> { A, A }));
    EXPECT_EQ(m_script->closes, 1);

    // Ended early, but ended: the next pass runs through.
    m_script->afterEcho = nullptr;
    const auto next = completePass({ B });
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, (ResponseTimes { { B, 20 } }));
}

TEST_F(PingPassTest, StartWhileAPassRunsChangesNothing)
{
    m_script->answers[A] = { answer(10), answer(12) };
    m_script->answers[B] = { answer(20), answer(22) };
    std::latch echoing(1);
    std::latch release(1);
    m_script->afterEcho = [&](const QString&, size_t number) {
        if (number == 1) {
            echoing.count_down();
            release.wait();
        }
    };

    ASSERT_TRUE(m_measurement.Start(m_listener.Target(), list({ A })));
    echoing.wait();
    EXPECT_FALSE(m_measurement.Start(m_listener.Target(), list({ B })));
    EXPECT_TRUE(m_measurement.IsRunning());
    release.count_down();

    ASSERT_TRUE(m_listener.WaitForDone(1));
    m_measurement.Stop();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_listener.done, 1);
    ASSERT_EQ(m_listener.reports.size(), 1u);
    EXPECT_EQ(*m_listener.reports[0], (ResponseTimes { { A, 10 } }));
    EXPECT_EQ(echoedAddresses(), (std::vector<QString> { A, A }));
    EXPECT_EQ(m_script->opens, 1);
}

TEST_F(PingPassTest, TheReportCarriesTheTableOfAPassThatHasEnded)
{
    m_script->answers[A] = { answer(10), answer(12) };
    bool runningAtReport = true;
    bool nextStarted = false;
    m_listener.onDone = [&] {
        runningAtReport = m_measurement.IsRunning();
        if (!nextStarted) {
            nextStarted = m_measurement.Start(m_listener.Target(), list({ A }));
        }
    };
    ASSERT_TRUE(m_measurement.Start(m_listener.Target(), list({ A })));
    ASSERT_TRUE(m_listener.WaitForDone(1));
    EXPECT_FALSE(runningAtReport);
    EXPECT_TRUE(nextStarted) << "the next pass may start as soon as the report arrives";
    ASSERT_TRUE(m_listener.WaitForDone(2));
    m_measurement.Stop();
    EXPECT_EQ(*m_listener.reports[0], (ResponseTimes { { A, 10 } }));
}

TEST_F(PingPassTest, WithoutSocketThePassCompletesEmptyAndLogsTheReasonOnce)
{
    m_script->openFailure = QStringLiteral("datagram EACCES (net.ipv4.ping_group_range), raw EPERM");
    const std::string line = "Error: CIcmpPing no ICMP socket: datagram EACCES (net.ipv4.ping_group_range), raw EPERM";

    const auto first = completePass({ A, B, C });
    ASSERT_NE(first, nullptr);
    EXPECT_THAT(*first, IsEmpty());
    EXPECT_THAT(m_log.lines(), ElementsAre(line));

    const auto second = completePass({ A, B });
    ASSERT_NE(second, nullptr);
    EXPECT_THAT(*second, IsEmpty());
    EXPECT_THAT(m_log.lines(), ElementsAre(line, line));
    EXPECT_EQ(m_listener.done, 2);
    EXPECT_THAT(m_script->requests, IsEmpty());
}

} // namespace
