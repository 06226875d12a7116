/*
 * Runs whole passes against the loopback network, first with real ICMP echoes and then with real
 * TCP connects after a fake echo socket fails to open. runPass starts a pass, waits for its report
 * and stops the pass before it returns the table. Servers that answered appear in the table; the
 * silent address is left out.
 */
#include "latency/PingPass.h"

#include "fakes/FakeIcmpEcho.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxTcpProbe.h"
#include "support/LogCapture.h"
#include "support/LoopbackPort.h"
#include "support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Dropped on arrival in the tests' network (scripts/private-network): a host that never answers.
const QString Silent = QStringLiteral("127.0.0.66");

/** Records the passes' reports. */
class Reports final : public QObject, public IPingListener
{
public:
    void OnPingProgress(int, int) override { }
    void OnPingDone(std::shared_ptr<const ResponseTimes> results) override { done.push_back(std::move(results)); }

    MessageTarget<IPingListener> Target() { return { this, this }; }

    std::vector<std::shared_ptr<const ResponseTimes>> done;
};

std::shared_ptr<const ResponseTimes> runPass(PingPass& pass, Reports& reports, std::vector<PingTarget> targets)
{
    // One Reports object serves several passes, so the wait is for one more report than before.
    // After a time-out the function returns null, as it does for a pass that gave no table.
    const size_t before = reports.done.size();
    EXPECT_TRUE(pass.Start(reports.Target(), std::make_shared<const std::vector<PingTarget>>(std::move(targets))));
    EXPECT_TRUE(WaitUntil([&] { return reports.done.size() > before; }, 60s));
    pass.Stop();
    return reports.done.size() > before ? reports.done.back() : nullptr;
}

TEST(PingPassLoopbackTest, LoopbackAddressesAnswerAndTheSilentOneIsUnknown)
{
    {
        // Opening a socket here tells whether the process may ping at all. The scope ends this
        // probe before the pass makes its own.
        LinuxIcmpEcho probe;
        if (const auto failure = probe.Open()) {
            GTEST_SKIP() << "no ICMP socket for this process: " << failure->toStdString();
        }
    }
    Reports reports;
    PingPass pass([] { return std::make_unique<LinuxIcmpEcho>(); });
    std::vector<PingTarget> targets;
    for (int i = 1; i <= 300; ++i) {
        targets.push_back({ QStringLiteral("127.0.%1.%2").arg(i / 200 + 3).arg(i % 200 + 1), 22 });
    }
    targets.push_back({ Silent, 22 });

    const auto results = runPass(pass, reports, targets);

    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->size(), 300u);
    EXPECT_FALSE(results->contains(Silent));
    for (const auto& [address, milliseconds] : *results) {
        // A reply in under a millisecond counts as 1, so 0 would be wrong here.
        EXPECT_GE(milliseconds, 1) << address.toStdString();
        EXPECT_LE(milliseconds, 1000) << address.toStdString();
    }
}

TEST(PingPassLoopbackTest, WithoutEchoTcpConnectsMeasureAndTheLogSaysSoOnce)
{
    LogCapture log;
    LoopbackPort listening(true);
    LoopbackPort closed(false);
    ASSERT_NE(listening.port, 0);
    ASSERT_NE(closed.port, 0);
    auto script = std::make_shared<FakeIcmpEcho::Script>();
    script->openFailure = QStringLiteral("datagram EACCES (net.ipv4.ping_group_range), raw EPERM");
    Reports reports;
    PingPass pass(FakeIcmpEcho::Factory(script), [] { return std::make_unique<LinuxTcpProbe>(); });
    // The ports decide the outcome: a listening one accepts and a closed one refuses, but at the
    // silent address even the listening port's number gets no reply.
    const std::vector<PingTarget> targets = {
        { QStringLiteral("127.0.0.1"), listening.port },
        { QStringLiteral("127.0.0.2"), closed.port },
        { Silent, listening.port },
    };

    const auto first = runPass(pass, reports, targets);
    const auto second = runPass(pass, reports, targets);

    for (const auto& results : { first, second }) {
        ASSERT_NE(results, nullptr);
        EXPECT_TRUE(results->contains(QStringLiteral("127.0.0.1"))) << "connected";
        EXPECT_TRUE(results->contains(QStringLiteral("127.0.0.2"))) << "refused: the host answered";
        EXPECT_FALSE(results->contains(Silent));
    }
    // Two passes on the same PingPass but one line: the notice belongs to the first pass that has
    // to fall back.
    EXPECT_THAT(log.lines(),
                ElementsAre("Info: CIcmpPing no ICMP socket: datagram EACCES (net.ipv4.ping_group_range), raw EPERM; "
                            "measuring TCP connects to the SSH ports instead"));
}

} // namespace
