/*
 * Exercises LinuxIcmpEcho against the real kernel, with loopback addresses as the hosts that
 * answer. The tests send numbered requests, collect replies through Receive until a deadline, and
 * match them by address, identifier and sequence number. Since the kernel may grant a datagram
 * socket, a raw one or neither, the expectations are taken from a probe of the machine, or the
 * test is skipped. Tests that change capabilities or the network namespace do so on a thread that
 * ends with them.
 */
#include "platform/linux/LinuxIcmpEcho.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The text has 13 characters; a length of 14 takes in the terminating null byte as well.
const QByteArray Payload("Data for ping", 14);
// Dropped on arrival in the tests' network (scripts/private-network): a host that never answers.
const QString Silent = QStringLiteral("127.0.0.66");

// Asks the kernel by opening such a socket and closing it again. The answer holds for the calling
// thread with its present capabilities and network namespace.
bool permits(int type)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

/** Takes CAP_NET_RAW out of the calling thread's effective set; the thread keeps it that way until it ends. */
bool dropRawCapability()
{
    // A pid of 0 means the calling thread. Version 3 spreads each capability set over two 32-bit
    // words, hence the array.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    // The present sets are read first, so that writing them back changes one bit and nothing else.
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
    return syscall(SYS_capset, &header, data) == 0;
}

bool writeText(const char* path, const QByteArray& text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool bringLoopbackUp()
{
    // The socket only serves as a handle for the interface requests; nothing is sent through it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strcpy(request.ifr_name, "lo");
    // The flags are read before IFF_UP is added, so the others are kept. The chain stops at the
    // first failure, and the comma sets the flag before the second request passes it on.
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0
                    && (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) {
        close(fd);
    }
    return up;
}

/** Runs on a thread of its own, whose credentials or namespaces it may change for good. */
template <class Work>
void onOwnThread(Work work)
{
    // Joining at once means that the work is finished, and what it captured by reference still
    // alive, when the caller goes on.
    std::thread(work).join();
}

/** Sends one request per address, numbered from first, and collects the replies that come. */
std::vector<IcmpEchoReply> echoAll(LinuxIcmpEcho& echo, const std::vector<QString>& addresses, uint16_t first)
{
    // Taken from the echo's own clock before the first request, so that each arrival can be
    // compared with it.
    const Clock::time_point sent = echo.Now();
    for (size_t i = 0; i < addresses.size(); ++i) {
        // The cast lets the numbers wrap: from 65533, the fourth request gets 0.
        EXPECT_EQ(echo.Send(addresses[i], static_cast<uint16_t>(first + i), Payload), 0) << addresses[i].toStdString();
    }
    std::vector<IcmpEchoReply> replies;
    const Clock::time_point deadline = sent + std::chrono::seconds(10);
    // One call may bring only some of the replies, so it is repeated until there are as many as
    // requests or ten seconds have passed. Too few are not reported here; the caller checks the
    // count.
    while (replies.size() < addresses.size() && echo.Now() < deadline) {
        for (IcmpEchoReply& reply : echo.Receive(deadline)) {
            EXPECT_GE(reply.arrival, sent);
            EXPECT_LE(reply.arrival, echo.Now());
            replies.push_back(std::move(reply));
        }
    }
    return replies;
}

// Opens one socket per test. Where the kernel grants none, skipping in SetUp keeps the test body
// from running at all.
class LinuxIcmpEchoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto failure = m_echo.Open()) {
            GTEST_SKIP() << "no ICMP socket for this process: " << failure->toStdString();
        }
    }

    LinuxIcmpEcho m_echo;
};

TEST_F(LinuxIcmpEchoTest, PrefersTheDatagramSocketAndFallsBackToRaw)
{
    // SetUp has already opened a socket, so if datagram is denied, raw is the only kind it can be.
    EXPECT_EQ(m_echo.Kind(),
              permits(SOCK_DGRAM) ? LinuxIcmpEcho::SocketKind::Datagram : LinuxIcmpEcho::SocketKind::Raw);
}

TEST_F(LinuxIcmpEchoTest, RepliesCarryTheirRequestsAddressIdentifierAndNumber)
{
    const std::vector<QString> addresses = {
        QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
        QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
    };
    // The six requests are numbered 65533, 65534, 65535, 0, 1 and 2, which takes the sequence
    // across its 16-bit limit.
    std::vector<IcmpEchoReply> replies = echoAll(m_echo, addresses, 65533);

    ASSERT_EQ(replies.size(), addresses.size());
    // Replies may come in another order. Sorting by the distance from 65533 modulo 65536 restores
    // that of the requests: number 0 has distance 3 and follows 65535, where a plain comparison
    // would put it first.
    std::sort(replies.begin(), replies.end(), [](const auto& a, const auto& b) {
        return uint16_t(a.sequence - 65533) < uint16_t(b.sequence - 65533);
    });
    for (size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(replies[i].address, addresses[i]);
        EXPECT_EQ(replies[i].identifier, m_echo.Identifier());
        EXPECT_EQ(replies[i].sequence, static_cast<uint16_t>(65533 + i));
        EXPECT_EQ(replies[i].errorCode, 0);
    }
}

TEST_F(LinuxIcmpEchoTest, NothingComesFromASilentAddressByTheDeadline)
{
    ASSERT_EQ(m_echo.Send(Silent, 1, Payload), 0);
    const Clock::time_point deadline = m_echo.Now() + std::chrono::milliseconds(300);

    std::vector<IcmpEchoReply> replies;
    // An early return without replies does not end the test; it keeps listening until the whole
    // time has passed.
    while (m_echo.Now() < deadline) {
        for (IcmpEchoReply& reply : m_echo.Receive(deadline)) {
            replies.push_back(std::move(reply));
        }
    }
    EXPECT_TRUE(replies.empty());
}

TEST_F(LinuxIcmpEchoTest, WakeEndsAWaitAtOnce)
{
    // A future can be waited for with a time limit, which joining the thread cannot.
    std::promise<std::vector<IcmpEchoReply>> received;
    std::future<std::vector<IcmpEchoReply>> result = received.get_future();
    // The deadline is an hour away, so a return within the minute allowed below is not a timeout.
    std::thread waiting([&] { received.set_value(m_echo.Receive(m_echo.Now() + std::chrono::hours(1))); });

    // Nothing makes sure that the thread has reached Receive by now, so a wake that comes before
    // the wait must end it too.
    m_echo.Wake();

    const bool returned = result.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    if (!returned) {
        // Let the thread end, so that the test can report rather than hang.
        ASSERT_EQ(m_echo.Send(QStringLiteral("127.0.0.1"), 1, Payload), 0);
    }
    waiting.join();
    EXPECT_TRUE(returned);
}

TEST_F(LinuxIcmpEchoTest, InvalidAddressIsRefusedWithoutResolving)
{
    for (const QString& address : { QString(),
                                    QStringLiteral("localhost"),
                                    QStringLiteral("256.1.1.1"),
                                    QStringLiteral("127.1"),
                                    QStringLiteral(" 127.0.0.1"),
                                    QStringLiteral("::1"),
                                    QStringLiteral("127.0.0.1\0.5") }) {
        EXPECT_EQ(m_echo.Send(address, 1, Payload), EINVAL) << address.toStdString();
    }
}

TEST_F(LinuxIcmpEchoTest, AnotherSocketsRepliesNeverReachThisOne)
{
    LinuxIcmpEcho other;
    ASSERT_FALSE(other.Open().has_value());
    // The checks below tell the sockets apart by identifier alone, since address and numbers are
    // the same for both; equal identifiers would make them meaningless.
    ASSERT_NE(other.Identifier(), m_echo.Identifier());
    const std::vector<QString> addresses(20, QStringLiteral("127.0.0.2"));

    // The same numbers from both, the other's first: its replies are queued when ours are read.
    const std::vector<IcmpEchoReply> others = echoAll(other, addresses, 1);
    const std::vector<IcmpEchoReply> ours = echoAll(m_echo, addresses, 1);

    ASSERT_EQ(ours.size(), addresses.size());
    for (const IcmpEchoReply& reply : ours) {
        EXPECT_EQ(reply.identifier, m_echo.Identifier());
    }
    ASSERT_EQ(others.size(), addresses.size());
    for (const IcmpEchoReply& reply : others) {
        EXPECT_EQ(reply.identifier, other.Identifier());
    }
}

TEST(LinuxIcmpEchoPrivilegeTest, WithoutRawCapabilityOnlyTheDatagramSocketRemains)
{
    // Probed before the capability is dropped; the datagram socket depends on the group range, not
    // on CAP_NET_RAW.
    const bool datagram = permits(SOCK_DGRAM);
    onOwnThread([datagram] {
        // A failed ASSERT leaves only this lambda, and the thread then ends as usual.
        ASSERT_TRUE(dropRawCapability());
        ASSERT_FALSE(permits(SOCK_RAW));
        LinuxIcmpEcho echo;
        const auto failure = echo.Open();
        if (datagram) {
            EXPECT_FALSE(failure.has_value());
            EXPECT_EQ(echo.Kind(), LinuxIcmpEcho::SocketKind::Datagram);
            return;
        }
        ASSERT_TRUE(failure.has_value());
        // The text names both attempts in the order they were made, each with its own error.
        EXPECT_EQ(failure->toStdString(), "datagram EACCES (net.ipv4.ping_group_range), raw EPERM");
        EXPECT_EQ(echo.Kind(), LinuxIcmpEcho::SocketKind::None);
        // Without an open socket, Send must return an error number like any other failure.
        EXPECT_EQ(echo.Send(QStringLiteral("127.0.0.1"), 1, Payload), EBADF);
    });
}

TEST(LinuxIcmpEchoPrivilegeTest, DatagramSocketIsTakenWhereTheGroupRangeAdmitsUs)
{
    // A network namespace of the thread's own, so that the machine's group range stays as it is.
    enum class Outcome { Done, NoNamespace, NoSysctl } outcome = Outcome::Done;
    // A skip inside the lambda would only leave the lambda, so the reason is carried out in
    // outcome and acted on after the join.
    onOwnThread([&outcome] {
        if (unshare(CLONE_NEWNET) != 0) {
            outcome = Outcome::NoNamespace;
            return;
        }
        // Must come after unshare, since the path leads to the settings of the calling thread's
        // namespace. The range runs from group 0 to 2147483647, the largest signed 32-bit number.
        if (!writeText("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) {
            outcome = Outcome::NoSysctl;
            return;
        }
        ASSERT_TRUE(bringLoopbackUp());
        LinuxIcmpEcho echo;
        ASSERT_FALSE(echo.Open().has_value());
        EXPECT_EQ(echo.Kind(), LinuxIcmpEcho::SocketKind::Datagram);
        const std::vector<IcmpEchoReply> replies =
            echoAll(echo, std::vector<QString>(3, QStringLiteral("127.0.0.1")), 1);
        EXPECT_EQ(replies.size(), 3u);
        // Nothing but loopback in this namespace: the kernel refuses at once, and nothing is sent.
        EXPECT_EQ(echo.Send(QStringLiteral("192.0.2.10"), 4, Payload), ENETUNREACH);
    });
    if (outcome == Outcome::NoNamespace) {
        GTEST_SKIP() << "no network namespace of our own";
    }
    if (outcome == Outcome::NoSysctl) {
        GTEST_SKIP() << "the namespace's group range cannot be set";
    }
}

} // namespace
