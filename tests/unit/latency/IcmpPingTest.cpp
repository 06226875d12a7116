#include "latency/IcmpPing.h"

#include "fakes/FakeIcmpEcho.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const QString Server = QStringLiteral("198.51.100.7");

class IcmpPingTest : public testing::Test
{
protected:
    std::unique_ptr<IIcmpEcho> echo() { return std::make_unique<FakeIcmpEcho>(m_script); }

    std::shared_ptr<FakeIcmpEcho::Script> m_script = std::make_shared<FakeIcmpEcho::Script>();
    LogCapture m_log;
};

TEST_F(IcmpPingTest, SendsTheRequestDataWithItsZeroAndOneSecondTimeOut)
{
    m_script->answers[Server] = { { 42, 0 } };
    IcmpPing ping(echo());

    EXPECT_EQ(ping.Ping(Server), 42);
    ASSERT_EQ(m_script->requests.size(), 1U);
    EXPECT_EQ(m_script->requests[0].address, Server);
    EXPECT_EQ(m_script->requests[0].payload, QByteArray("Data for ping\0", 14));
    EXPECT_EQ(m_script->requests[0].timeoutMilliseconds, 1000);
    EXPECT_THAT(m_log.lines(), IsEmpty());
}

TEST_F(IcmpPingTest, FailedEchoIsMinusOneAndWarnsWithItsCode)
{
    m_script->answers[Server] = { { -1, 113 }, { -1, 110 } };
    IcmpPing ping(echo());

    EXPECT_EQ(ping.Ping(Server), -1);
    EXPECT_EQ(ping.Ping(Server), -1);
    EXPECT_THAT(m_log.lines(),
                ElementsAre("Warning: pIcmpSendEcho failed code:113", "Warning: pIcmpSendEcho failed code:110"));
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
        EXPECT_EQ(ping.Ping(Server), -1);
    }
    EXPECT_EQ(m_script->closes, 1);
    EXPECT_THAT(m_script->requests, IsEmpty());
}

TEST_F(IcmpPingTest, WithoutSocketEveryPingIsMinusOneWithoutEchoOrWarning)
{
    m_script->openFailure = QStringLiteral("datagram EACCES, raw EPERM");
    IcmpPing ping(echo());

    EXPECT_FALSE(ping.IsOpen());
    EXPECT_EQ(ping.OpenFailure(), QStringLiteral("datagram EACCES, raw EPERM"));
    EXPECT_EQ(ping.Ping(Server), -1);
    EXPECT_EQ(ping.Ping(QStringLiteral("127.0.0.1")), -1);
    EXPECT_THAT(m_script->requests, IsEmpty());
    ping.Close();
    EXPECT_EQ(m_script->closes, 0);
    EXPECT_THAT(m_log.lines(), IsEmpty());
}

} // namespace
