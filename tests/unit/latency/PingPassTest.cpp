/*
 * Drives whole measuring passes against scripted echo and TCP probes, with the echo script keeping
 * its own clock. A test fills the scripts per address, starts a pass and runs the event loop until
 * the listener has its report, while the pass works on a thread of its own. The scripts are shared
 * with that thread, so most checks read them after Stop has joined it. A report carries a table
 * for a pass that ran to its end, perhaps an empty one, and null for a pass that was stopped.
 */
#include "latency/PingPass.h"

#include "fakes/FakeIcmpEcho.h"
#include "fakes/FakeTcpProbe.h"
#include "latency/IcmpPing.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <latch>
#include <optional>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Answer = FakeIcmpEcho::Answer;
using Clock = IIcmpEcho::Clock;

const QString A = QStringLiteral("198.51.100.1");
const QString B = QStringLiteral("198.51.100.2");
const QString C = QStringLiteral("198.51.100.3");
constexpr uint16_t SshPort = 2222;

constexpr Answer answer(int32_t milliseconds, int copies = 1)
{
    return { .milliseconds = milliseconds, .copies = copies };
}
// An Answer with nothing set stands for no reply. The next two differ in when they fail:
// Unreachable is sent and an error comes back, Unsendable fails in the sending.
constexpr Answer Silence {};
constexpr Answer Unreachable { .errorCode = EHOSTUNREACH };
constexpr Answer Unsendable { .sendError = EINVAL };

/** Records the pass's messages to the main window. */
class PingListener final : public QObject, public IPingListener
{
public:
    void OnPingProgress(int measured, int total) override { progress.push_back({ measured, total }); }
    void OnPingDone(std::shared_ptr<const ResponseTimes> results) override
    {
        // The hook runs before the count and the table are recorded, so it sees the state at the
        // moment of the report and may start another pass from here.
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
        // The count is looked at before the loop runs, so a report that has already come is not
        // waited for again. quit() ends exec with 0 and the guard ends it with 1. One guard covers
        // the whole wait, however many passes are asked for.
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

std::shared_ptr<const std::vector<PingTarget>> list(const QStringList& addresses)
{
    auto targets = std::make_shared<std::vector<PingTarget>>();
    for (const QString& address : addresses) {
        targets->push_back({ address, SshPort });
    }
    return targets;
}

/**
 * What a pass that measures one server after the other, each echo answered or timed out before the
 * next is sent, makes of the same answers.
 */
std::optional<int32_t> oneAfterTheOther(const std::deque<Answer>& answers)
{
    // Gives -1 for an echo without a usable answer, which includes one the script has no entry
    // for. The limit itself is in time: 1000 ms counts and 1001 does not.
    const auto measure = [&](size_t echo) -> int32_t {
        if (echo >= answers.size()) {
            return -1;
        }
        const Answer& a = answers[echo];
        const bool inTime = a.sendError == 0 && a.errorCode == 0 && a.milliseconds >= 0
                            && a.milliseconds <= IcmpPing::TimeoutMilliseconds;
        // 0 is raised to 1, so that a positive number means answered.
        return inTime ? std::max(1, a.milliseconds) : -1;
    };
    const int32_t first = measure(0);
    const int32_t second = measure(1);
    // The first echo decides whether there is a result: silence and then 40 ms gives none. The
    // second can better it, 80 then 60 giving 60, but not worsen it: 60 then 80 stays 60, and 50
    // then silence stays 50.
    if (first <= 0) {
        return std::nullopt;
    }
    return second > 0 && second < first ? second : first;
}

class PingPassTest : public testing::Test
{
protected:
    /** Runs a pass to its end and joins it. */
    std::shared_ptr<const ResponseTimes> completePass(const QStringList& addresses)
    {
        // The count from before lets a test run several passes one after another. Once Stop has
        // joined the worker, the scripts can be read and changed without it.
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

    // The factories hand these scripts to the probes of each pass, so answers a first pass has not
    // used are left for the next, and the counts run on across passes.
    std::shared_ptr<FakeIcmpEcho::Script> m_script = std::make_shared<FakeIcmpEcho::Script>();
    std::shared_ptr<FakeTcpProbe::Script> m_tcp = std::make_shared<FakeTcpProbe::Script>();
    LogCapture m_log;
    PingListener m_listener;
    // Last, so that its worker ends before what it uses.
    PingPass m_measurement { FakeIcmpEcho::Factory(m_script), FakeTcpProbe::Factory(m_tcp) };
};

TEST_F(PingPassTest, AllAtOnceMeasuresWhatOneAfterTheOtherWould)
{
    struct Case {
        const char* what;
        std::deque<Answer> answers;
        // The strays come at 5 ms, before the true answer at 50 or later, so a pass that took one
        // for its own would give 5 instead.
        std::vector<FakeIcmpEcho::Stray> strays;
    };
    // Each case's strays come from or for its own address, named here by an empty string.
    const std::vector<Case> cases = {
        { "a better second answer", { answer(80), answer(60) }, {} },
        { "a worse second answer", { answer(60), answer(80) }, {} },
        { "no second answer", { answer(60), Silence }, {} },
        { "no first answer", { Silence, answer(40) }, {} },
        { "silent", { Silence, Silence }, {} },
        { "under a millisecond", { answer(0), answer(3) }, {} },
        { "just in time", { answer(1000), answer(1000) }, {} },
        { "a late first answer", { answer(1001), answer(30) }, {} },
        { "a late second answer", { answer(50), answer(1001) }, {} },
        { "late beyond the second's sending", { answer(1500), Silence }, {} },
        { "copies of each answer", { answer(20, 3), answer(10, 2) }, {} },
        { "an unreachable server", { Unreachable, answer(30) }, {} },
        { "unreachable the second time", { answer(30), Unreachable }, {} },
        { "a request that cannot be sent", { Unsendable, answer(30) }, {} },
        { "another socket's reply first",
          { answer(50), answer(70) },
          { { .milliseconds = 5, .identifierChange = 1 } } },
        { "an unknown number first", { answer(50), answer(70) }, { { .milliseconds = 5, .sequenceChange = 5000 } } },
        { "the next request's number first",
          { answer(50), answer(70) },
          { { .milliseconds = 5, .sequenceChange = 1 }, { .echo = 2, .milliseconds = 5, .sequenceChange = -1 } } },
        { "the same number from elsewhere",
          { answer(50), answer(70) },
          { { .milliseconds = 5, .address = QStringLiteral("203.0.113.9") } } },
    };
    // More servers than the window holds, their answers coming back in another order than asked.
    QStringList addresses;
    ResponseTimes expected;
    for (int i = 0; i < 700; ++i) {
        const Case& item = cases[static_cast<size_t>(i) % cases.size()];
        const QString address = QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1);
        addresses << address;
        std::deque<Answer> answers = item.answers;
        for (Answer& a : answers) {
            // Values of 0 and those at or beyond the time-out stay as they are, since their cases
            // test the edges.
            if (a.milliseconds > 0 && a.milliseconds < 900) {
                // Both answers of a server get the same addition, at most 96 ms, so which of them
                // is better does not change. Server 0 gets 700 % 97 = 21, which makes 80 and 60
                // into 101 and 81; server 1 gets 20, so later servers can answer sooner.
                a.milliseconds += (700 - i) % 97;
            }
        }
        m_script->answers[address] = answers;
        // Taken by value, as the case's entry is used for many servers and must keep its empty
        // address.
        for (FakeIcmpEcho::Stray stray : item.strays) {
            stray.after = address;
            stray.address = stray.address.isEmpty() ? address : stray.address;
            m_script->strays.push_back(stray);
        }
        if (const auto kept = oneAfterTheOther(answers)) {
            expected[address] = *kept;
        }
    }
    const Clock::time_point start = m_script->now;

    const auto results = completePass(addresses);

    ASSERT_NE(results, nullptr);
    for (const QString& address : addresses) {
        const auto found = results->find(address);
        const auto wanted = expected.find(address);
        const int i = int(addresses.indexOf(address));
        // -1 stands for a missing entry, so a result where none was due and a lost result both
        // show up as a difference.
        EXPECT_EQ(found == results->end() ? -1 : found->second, wanted == expected.end() ? -1 : wanted->second)
            << cases[static_cast<size_t>(i) % cases.size()].what << " at " << address.toStdString();
    }
    EXPECT_EQ(results->size(), expected.size());
    // Two echoes per server, on the request data of old, and the pass is over in a few time-outs.
    std::map<QString, int> echoes;
    for (const auto& request : m_script->requests) {
        ++echoes[request.address];
        EXPECT_EQ(request.payload, QByteArray("Data for ping\0", 14));
    }
    for (const QString& address : addresses) {
        EXPECT_EQ(echoes[address], 2) << address.toStdString();
    }
    EXPECT_LE(m_script->now - start, 10 * std::chrono::milliseconds(IcmpPing::TimeoutMilliseconds))
        << "one after the other, it would take minutes";
    // The window follows the pass, but at most every tenth of a second.
    ASSERT_GE(m_listener.progress.size(), 2u);
    EXPECT_EQ(m_listener.progress.front(), std::make_pair(0, 700));
    // Silent servers count as measured too: the last report is 700 of 700 although the table is
    // shorter.
    EXPECT_EQ(m_listener.progress.back(), std::make_pair(700, 700));
    EXPECT_GT(m_listener.progress.size(), 2u);
    EXPECT_LE(m_listener.progress.size(), size_t((m_script->now - start) / PingPass::ProgressInterval) + 2);
    EXPECT_TRUE(std::is_sorted(m_listener.progress.begin(), m_listener.progress.end()));
    EXPECT_FALSE(m_measurement.IsRunning());
    EXPECT_EQ(m_script->opens, 1);
    EXPECT_EQ(m_script->closes, 1);
    EXPECT_THAT(m_tcp->connects, IsEmpty());
}

TEST_F(PingPassTest, NoMoreThanAWindowOfRequestsIsUnderWay)
{
    QStringList addresses;
    // Nothing is scripted for these addresses, so no echo is answered and the window stays full
    // until the first time-outs. Ten servers more than it holds must wait their turn.
    for (int i = 0; i < int(PingPass::Window) + 10; ++i) {
        addresses << QStringLiteral("10.2.%1.%2").arg(i / 250).arg(i % 250 + 1);
    }
    const Clock::time_point start = m_script->now;

    const auto results = completePass(addresses);

    ASSERT_NE(results, nullptr);
    EXPECT_THAT(*results, IsEmpty());
    ASSERT_EQ(m_script->requests.size(), 2 * size_t(addresses.size()));
    // Every request waits out its time-out, so the next goes when one of a full window has.
    const auto sentAtStart = std::count_if(
        m_script->requests.begin(), m_script->requests.end(), [&](const auto& r) { return r.sent == start; });
    EXPECT_EQ(size_t(sentAtStart), PingPass::Window);
}

TEST_F(PingPassTest, AnAddressListedTwiceIsMeasuredForEachAndKeepsTheLaterEntry)
{
    // A's requests in the order sent: its first entry's first echo, the second entry's, and the
    // second echoes as their first ones are answered: the second entry's (60 ms) before the first's.
    m_script->answers[A] = { answer(80), answer(60), answer(90), answer(95) };
    m_script->answers[B] = { answer(5), answer(7) };

    const auto results = completePass({ A, B, A });

    ASSERT_NE(results, nullptr);
    // A's first entry gets 80 and then 95, ending at 175 ms; its second gets 60 and then 90,
    // ending at 150 ms. The table holds 60, the value of the later entry in the list, although
    // that entry ended first. B keeps 5 over 7.
    EXPECT_EQ(*results, (ResponseTimes { { A, 60 }, { B, 5 } }));
    EXPECT_EQ(echoedAddresses(), (std::vector<QString> { A, B, A, B, A, A }));
}

TEST_F(PingPassTest, EachPassStartsAFreshTableAndAnEarlierCopyStaysIntact)
{
    // The first pass uses up 10 and 12 and the second gets the two silences, so an entry for A in
    // the second table could come only from the first.
    m_script->answers[A] = { answer(10), answer(12), Silence, Silence };
    const auto first = completePass({ A });
    const auto second = completePass({ A });

    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*first, (ResponseTimes { { A, 10 } }));
    EXPECT_THAT(*second, IsEmpty());
    EXPECT_EQ(m_script->opens, 2);
}

TEST_F(PingPassTest, StopWhileWaitingEndsThePassAtOnceWithoutResults)
{
    m_script->answers[A] = { answer(10), answer(12) };
    m_script->waitForWake = true;
    const Clock::time_point start = m_script->now;

    ASSERT_TRUE(m_measurement.Start(m_listener.Target(), list({ A, B, C })));
    // A is measured; B and C wait for answers that never come.
    ASSERT_TRUE(m_script->WaitUntilWaiting());
    // The stop is asked for once the worker is known to be waiting, so the test covers waking it
    // and not a stop noticed between requests.
    m_measurement.RequestStop();

    // Abandoned without being joined (the exit question's Cancel calls the stop off): it ends on
    // its own, reports no table, and the next pass starts.
    ASSERT_TRUE(m_listener.WaitForDone(1));
    EXPECT_FALSE(m_measurement.IsRunning());
    EXPECT_EQ(m_listener.reports.back(), nullptr);
    EXPECT_LT(m_script->now - start, std::chrono::milliseconds(IcmpPing::TimeoutMilliseconds))
        << "no time-out was waited out";
    // Nothing has joined the worker here, so the close count is read only after waiting for the
    // socket's release.
    EXPECT_TRUE(m_script->WaitForReleased(1)) << "its socket is closed";
    EXPECT_EQ(m_script->closes, 1);

    m_script->waitForWake = false;
    m_script->answers[C] = { answer(40), answer(41) };
    const auto next = completePass({ C });
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, (ResponseTimes { { C, 40 } }));
}

TEST_F(PingPassTest, StopBetweenRequestsEndsThePassWithoutResults)
{
    m_script->answers[A] = { answer(10), answer(12) };
    m_script->afterEcho = [this](const QString&, size_t number) {
        // The stop comes from inside the sending, on the worker's thread, where waiting for the
        // pass to end would block it for good. It must therefore be RequestStop and not Stop.
        if (number == 2) {
            m_measurement.RequestStop();
        }
    };

    const auto results = completePass({ A, B, C });

    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(m_script->requests.size(), 3u) << "the first of each, sent together, and none after";
    m_script->afterEcho = nullptr;
    m_script->answers[B] = { answer(20), answer(22) };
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
    // The first latch tells the test that the pass is under way and the second holds it there, so
    // the refused Start below surely meets a running pass. Without release.count_down() the worker
    // would stay in this hook and the pass could not end.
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
    // Delivers whatever is still posted, as a second report would otherwise lie unseen in the
    // queue and the count of 1 would prove nothing.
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
    // Starts as true so that the test fails if the hook does not run.
    bool runningAtReport = true;
    bool nextStarted = false;
    m_listener.onDone = [&] {
        runningAtReport = m_measurement.IsRunning();
        // The second pass reports through the same hook; without this check its report would start
        // a further pass.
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

TEST_F(PingPassTest, WithoutEchoTcpConnectsToTheSshPortsMeasureInstead)
{
    using Tcp = FakeTcpProbe::Answer;
    m_script->openFailure = QStringLiteral("datagram EACCES (net.ipv4.ping_group_range), raw EPERM");
    struct Case {
        const char* what;
        std::deque<Tcp> answers;
        std::optional<int32_t> kept;
    };
    // The two numbers are milliseconds and the connect's error code. ECONNREFUSED counts as an
    // answer, since a refusal comes from the host, while EHOSTUNREACH does not. -1 stands for a
    // connect that does not end.
    const std::vector<Case> cases = {
        { "connected", { { 30, 0 }, { 25, 0 } }, 25 },
        { "refused: the server's system answered", { { 20, ECONNREFUSED }, { 40, ECONNREFUSED } }, 20 },
        { "unreachable", { { 5, EHOSTUNREACH }, { 5, EHOSTUNREACH } }, std::nullopt },
        { "silent", {}, std::nullopt },
        { "late", { { 1200, 0 }, { 10, 0 } }, std::nullopt },
        { "no first answer", { { -1, 0 }, { 10, 0 } }, std::nullopt },
    };
    QStringList addresses;
    ResponseTimes expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString address = QStringLiteral("10.3.0.%1").arg(i + 1);
        addresses << address;
        m_tcp->answers[address] = cases[i].answers;
        if (cases[i].kept) {
            expected[address] = *cases[i].kept;
        }
    }
    const std::string line = "Info: CIcmpPing no ICMP socket: datagram EACCES (net.ipv4.ping_group_range), raw EPERM; "
                             "measuring TCP connects to the SSH ports instead";

    const auto results = completePass(addresses);

    ASSERT_NE(results, nullptr);
    EXPECT_EQ(*results, expected);
    ASSERT_EQ(m_tcp->connects.size(), 2 * cases.size());
    for (const auto& connect : m_tcp->connects) {
        EXPECT_EQ(connect.port, SshPort);
    }
    // Two for the silent server, one for the connect due at 1200 ms and one for the -1.
    EXPECT_EQ(m_tcp->cancels, 4) << "the connects that did not end in time are given up";
    EXPECT_THAT(m_script->requests, IsEmpty());
    EXPECT_THAT(m_log.lines(), ElementsAre(line));

    // Said once, not on every pass.
    m_tcp->answers[A] = { { 10, 0 }, { 10, 0 } };
    const auto next = completePass({ A });
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, (ResponseTimes { { A, 10 } }));
    EXPECT_THAT(m_log.lines(), ElementsAre(line));
    // The fallback probe is opened anew for each pass, though the notice is logged in the first
    // one alone.
    EXPECT_EQ(m_tcp->opens, 2);
}

TEST_F(PingPassTest, WithoutAnyWayToMeasureThePassCompletesEmptyAndLogsTheReasonOnce)
{
    m_script->openFailure = QStringLiteral("datagram EACCES (net.ipv4.ping_group_range), raw EPERM");
    m_tcp->openFailure = QStringLiteral("epoll EMFILE");
    const std::string line = "Error: CIcmpPing no ICMP socket: datagram EACCES (net.ipv4.ping_group_range), raw EPERM; "
                             "no TCP connects either: epoll EMFILE";

    const auto first = completePass({ A, B, C });
    ASSERT_NE(first, nullptr);
    EXPECT_THAT(*first, IsEmpty());
    EXPECT_THAT(m_log.lines(), ElementsAre(line));

    const auto second = completePass({ A, B });
    ASSERT_NE(second, nullptr);
    EXPECT_THAT(*second, IsEmpty());
    EXPECT_THAT(m_log.lines(), ElementsAre(line));
    EXPECT_EQ(m_listener.done, 2);
    EXPECT_THAT(m_script->requests, IsEmpty());
    EXPECT_THAT(m_tcp->connects, IsEmpty());
    // The second list has two servers, so this pair is from the second pass. A pass without means
    // to measure does not report its servers as done.
    EXPECT_EQ(m_listener.progress.back(), std::make_pair(0, 2)) << "only the start is reported";
}

TEST(PingPassWithoutFallbackTest, LogsTheMissingSocketAlone)
{
    LogCapture log;
    PingListener listener;
    auto script = std::make_shared<FakeIcmpEcho::Script>();
    script->openFailure = QStringLiteral("datagram EACCES, raw EPERM");
    // No TCP factory is given, so the log line ends after the ICMP reason and says nothing of TCP.
    // The pass still completes with an empty table.
    PingPass measurement(FakeIcmpEcho::Factory(script));

    ASSERT_TRUE(measurement.Start(listener.Target(), list({ A })));
    ASSERT_TRUE(listener.WaitForDone(1));
    measurement.Stop();

    ASSERT_NE(listener.reports[0], nullptr);
    EXPECT_THAT(*listener.reports[0], IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("Error: CIcmpPing no ICMP socket: datagram EACCES, raw EPERM"));
}

} // namespace
