/*
 * Runs LinuxTcpProbe against real loopback ports: one that accepts, one that refuses and a host
 * that stays silent. Each attempt is started under a token of the test's choosing, and Receive()
 * later delivers outcomes carrying that token, in whatever order they arrive. The fixture opens
 * the probe before each test, and collect() gathers outcomes until enough have come.
 */
#include "platform/linux/LinuxTcpProbe.h"

#include "support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = ITcpProbe::Clock;

// Dropped on arrival in the tests' network (scripts/private-network): a host that never answers.
const QString SilentHost = QStringLiteral("127.0.0.66");

class LinuxTcpProbeTest : public testing::Test
{
protected:
    // Open() returns a value only when it fails, so an empty result is the success case.
    void SetUp() override { ASSERT_FALSE(m_probe.Open().has_value()); }

    /** The outcomes by token until this many have come; stops short only after a minute. */
    std::map<uint32_t, TcpProbeOutcome> collect(size_t count)
    {
        std::map<uint32_t, TcpProbeOutcome> outcomes;
        const Clock::time_point deadline = m_probe.Now() + std::chrono::minutes(1);
        while (outcomes.size() < count && m_probe.Now() < deadline) {
            for (const TcpProbeOutcome& outcome : m_probe.Receive(deadline)) {
                // A second outcome for the same token is a failure: emplace() refuses the
                // duplicate and gives false.
                EXPECT_TRUE(outcomes.emplace(outcome.token, outcome).second) << "token " << outcome.token;
            }
        }
        return outcomes;
    }

    LinuxTcpProbe m_probe;
};

TEST_F(LinuxTcpProbeTest, AListeningPortConnectsAClosedOneRefuses)
{
    LoopbackPort listening(true);
    LoopbackPort closed(false);
    ASSERT_NE(listening.port, 0);
    ASSERT_NE(closed.port, 0);
    const Clock::time_point start = m_probe.Now();

    ASSERT_EQ(m_probe.Start(1, QStringLiteral("127.0.0.1"), listening.port), 0);
    ASSERT_EQ(m_probe.Start(2, QStringLiteral("127.0.0.1"), closed.port), 0);
    ASSERT_EQ(m_probe.Start(3, SilentHost, listening.port), 0);
    // Three attempts are running but only two can finish, so waiting for a third would use up the
    // whole minute.
    const auto outcomes = collect(2);

    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes.at(1).errorCode, 0);
    EXPECT_EQ(outcomes.at(2).errorCode, ECONNREFUSED);
    for (const auto& [token, outcome] : outcomes) {
        EXPECT_GE(outcome.arrival, start);
        EXPECT_LE(outcome.arrival, m_probe.Now());
    }
    // The silent one is still under way; given up, it brings nothing.
    m_probe.Cancel(3);
    EXPECT_TRUE(m_probe.Receive(m_probe.Now() + std::chrono::milliseconds(200)).empty());
}

TEST_F(LinuxTcpProbeTest, WakeEndsAWaitAtOnce)
{
    ASSERT_EQ(m_probe.Start(1, SilentHost, 22), 0);
    std::promise<std::vector<TcpProbeOutcome>> received;
    std::future<std::vector<TcpProbeOutcome>> result = received.get_future();
    // Wake() may run before or after this thread reaches Receive(), and the wait must end either
    // way. Receive() has two minutes but the test waits only one, so running into the deadline
    // cannot pass for a wake-up.
    std::thread waiting([&] { received.set_value(m_probe.Receive(m_probe.Now() + std::chrono::minutes(2))); });

    m_probe.Wake();

    EXPECT_EQ(result.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    waiting.join();
    EXPECT_TRUE(result.get().empty());
}

TEST_F(LinuxTcpProbeTest, InvalidAddressIsRefusedWithoutResolving)
{
    // Only a full dotted IPv4 address is accepted. "127.1" is the tricky one: inet_aton() would
    // read it as 127.0.0.1.
    for (const QString& address :
         { QString(), QStringLiteral("localhost"), QStringLiteral("127.1"), QStringLiteral("::1") }) {
        EXPECT_EQ(m_probe.Start(1, address, 22), EINVAL) << address.toStdString();
    }
}

} // namespace
