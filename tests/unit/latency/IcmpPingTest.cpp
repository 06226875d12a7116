/*
 * Checks how echo requests are matched to their replies, with a fake socket in place of the
 * system's. A test writes the answers per address into a shared script, sends requests under
 * numbers of its own and collects outcomes with Receive up to a deadline. The script also records
 * what reached the socket, and the captured log shows which failures were reported.
 */
#include "latency/IcmpPing.h"

#include "fakes/FakeIcmpEcho.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Answer = FakeIcmpEcho::Answer;

const PingTarget Server { QStringLiteral("198.51.100.7"), 22 };
const PingTarget Other { QStringLiteral("198.51.100.8"), 22 };

class IcmpPingTest : public testing::Test
{
protected:
    std::unique_ptr<IIcmpEcho> echo() { return std::make_unique<FakeIcmpEcho>(m_script); }

    /** Everything that comes in by a second from now. */
    std::vector<IRoundTripProbe::Outcome> receive(IcmpPing& ping)
    {
        return ping.Receive(ping.Now() + std::chrono::seconds(1));
    }

    std::shared_ptr<FakeIcmpEcho::Script> m_script = std::make_shared<FakeIcmpEcho::Script>();
    LogCapture m_log;
};

TEST_F(IcmpPingTest, EachRequestIsAnsweredOnceAtItsArrival)
{
    m_script->answers[Server.address] = { { .milliseconds = 42, .copies = 2 } };
    m_script->answers[Other.address] = { { .milliseconds = 7 } };
    IcmpPing ping(echo());
    const auto start = ping.Now();

    ASSERT_TRUE(ping.Send(5, Server));
    ASSERT_TRUE(ping.Send(6, Other));
    // Receive comes back with the first arrival, not at its deadline: the reply at 7 ms alone,
    // then the one at 42 ms, though both lie within the second. The order is that of arrival, not
    // of sending.
    const auto first = receive(ping);
    const auto second = receive(ping);

    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].request, 6u);
    EXPECT_TRUE(first[0].answered);
    EXPECT_EQ(first[0].arrival - start, std::chrono::milliseconds(7));
    ASSERT_EQ(second.size(), 1u) << "its copy is passed over";
    EXPECT_EQ(second[0].request, 5u);
    EXPECT_EQ(second[0].arrival - start, std::chrono::milliseconds(42));
    ASSERT_EQ(m_script->requests.size(), 2u);
    // The length is given because the 14th byte is a zero, which a plain C string would drop.
    EXPECT_EQ(m_script->requests[0].payload, QByteArray("Data for ping\0", 14));
    EXPECT_NE(m_script->requests[0].sequence, m_script->requests[1].sequence);
    EXPECT_THAT(m_log.lines(), IsEmpty());
}

TEST_F(IcmpPingTest, AForgottenRequestsReplyDoesNotCount)
{
    m_script->answers[Server.address] = { { .milliseconds = 1500 } };
    IcmpPing ping(echo());

    ASSERT_TRUE(ping.Send(1, Server));
    ping.Forget(1);

    // Two seconds take in the reply due at 1500 ms, so the empty result comes from Forget and not
    // from the deadline.
    EXPECT_THAT(ping.Receive(ping.Now() + std::chrono::seconds(2)), IsEmpty());
}

TEST_F(IcmpPingTest, ANumberUnderWayIsNotGivenAgainWhenTheNumbersComeRound)
{
    IcmpPing ping(echo());
    ASSERT_TRUE(ping.Send(0, Server));
    // Request 0 keeps its 16-bit number s. The next 65535 requests take s+1 to s-1, counted modulo
    // 65536; the last would get s again and must go on to s+1. Forgetting each one frees its
    // number.
    for (uint32_t request = 1; request <= 65536; ++request) {
        ASSERT_TRUE(ping.Send(request, Other));
        ping.Forget(request);
    }
    const uint16_t underWay = m_script->requests.front().sequence;
    EXPECT_EQ(m_script->requests[65535].sequence, static_cast<uint16_t>(underWay - 1));
    EXPECT_EQ(m_script->requests[65536].sequence, static_cast<uint16_t>(underWay + 1)) << "skips the one under way";
}

TEST_F(IcmpPingTest, FailuresAreNoAnswerAndWarnWithTheirCode)
{
    m_script->answers[Server.address] = { { .sendError = EINVAL } };
    m_script->answers[Other.address] = { { .errorCode = EHOSTUNREACH } };
    IcmpPing ping(echo());

    EXPECT_FALSE(ping.Send(1, Server));
    ASSERT_TRUE(ping.Send(2, Other));
    const auto outcomes = receive(ping);

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].request, 2u);
    EXPECT_FALSE(outcomes[0].answered);
    // A failed send returns false at once and gives no outcome, while the error for request 2
    // arrives through Receive. 22 and 113 are EINVAL and EHOSTUNREACH on Linux.
    EXPECT_THAT(m_log.lines(),
                ElementsAre("Warning: pIcmpSendEcho failed code:22", "Warning: pIcmpSendEcho failed code:113"));
}

TEST_F(IcmpPingTest, OpensOnCreationAndClosesOnce)
{
    {
        IcmpPing ping(echo());
        EXPECT_TRUE(ping.IsOpen());
        EXPECT_TRUE(ping.OpenFailure().isEmpty());
        EXPECT_EQ(m_script->opens, 1);
        ping.Close();
        EXPECT_FALSE(ping.IsOpen());
        EXPECT_FALSE(ping.Send(1, Server));
    }
    // Read after the scope ends, so Close and the destructor together must have closed the socket
    // one time.
    EXPECT_EQ(m_script->closes, 1);
    EXPECT_THAT(m_script->requests, IsEmpty());
}

TEST_F(IcmpPingTest, WithoutSocketNothingIsSentOrWarned)
{
    m_script->openFailure = QStringLiteral("datagram EACCES, raw EPERM");
    IcmpPing ping(echo());

    EXPECT_FALSE(ping.IsOpen());
    EXPECT_EQ(ping.OpenFailure(), QStringLiteral("datagram EACCES, raw EPERM"));
    EXPECT_FALSE(ping.Send(1, Server));
    EXPECT_THAT(receive(ping), IsEmpty());
    EXPECT_THAT(m_script->requests, IsEmpty());
    ping.Close();
    EXPECT_EQ(m_script->closes, 0);
    EXPECT_THAT(m_log.lines(), IsEmpty());
}

} // namespace
