#include "platform/linux/LinuxIcmpEcho.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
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

const QByteArray Payload("Data for ping", 14);
// Dropped on arrival in the tests' network (scripts/private-network): a host that never answers.
const QString Silent = QStringLiteral("127.0.0.66");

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
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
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
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strcpy(request.ifr_name, "lo");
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
    std::thread(work).join();
}

void expectAnswer(const IcmpEchoResult& result, const QString& address)
{
    EXPECT_GE(result.milliseconds, 1) << address.toStdString() << " code " << result.errorCode;
    EXPECT_LE(result.milliseconds, 1000) << address.toStdString();
    EXPECT_EQ(result.errorCode, 0) << address.toStdString();
}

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
    EXPECT_EQ(m_echo.Kind(),
              permits(SOCK_DGRAM) ? LinuxIcmpEcho::SocketKind::Datagram : LinuxIcmpEcho::SocketKind::Raw);
}

TEST_F(LinuxIcmpEchoTest, LoopbackAddressesAnswerWithAtLeastOneMillisecond)
{
    for (const QString& address :
         { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3") }) {
        // Several in a row: each must be matched to its own reply.
        for (int i = 0; i < 3; ++i) {
            expectAnswer(m_echo.Echo(address, Payload, 1000), address);
        }
    }
}

TEST_F(LinuxIcmpEchoTest, SilentAddressGivesUpAfterTheTimeOut)
{
    const Clock::time_point start = Clock::now();
    const IcmpEchoResult result = m_echo.Echo(Silent, Payload, 300);

    EXPECT_EQ(result.milliseconds, -1);
    EXPECT_EQ(result.errorCode, ETIMEDOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(LinuxIcmpEchoTest, InvalidAddressFailsWithoutWaitingOrResolving)
{
    const int timeout = 10000;
    for (const QString& address : { QString(),
                                    QStringLiteral("localhost"),
                                    QStringLiteral("256.1.1.1"),
                                    QStringLiteral("127.1"),
                                    QStringLiteral(" 127.0.0.1"),
                                    QStringLiteral("::1"),
                                    QStringLiteral("127.0.0.1\0.5") }) {
        const Clock::time_point start = Clock::now();
        const IcmpEchoResult result = m_echo.Echo(address, Payload, timeout);
        EXPECT_EQ(result.milliseconds, -1) << address.toStdString();
        EXPECT_EQ(result.errorCode, EINVAL) << address.toStdString();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(timeout)) << address.toStdString();
    }
}

TEST_F(LinuxIcmpEchoTest, ConcurrentEchoesTakeOnlyTheirOwnReplies)
{
    std::atomic<bool> silentDone { false };
    IcmpEchoResult silent;
    std::thread waiting([&] {
        silent = m_echo.Echo(Silent, Payload, 500);
        silentDone = true;
    });
    std::vector<std::vector<IcmpEchoResult>> answers(2);
    std::vector<std::thread> pinging;
    const QString loopback[] = { QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3") };
    for (size_t i = 0; i < answers.size(); ++i) {
        pinging.emplace_back([&, i] {
            LinuxIcmpEcho echo;
            if (echo.Open()) {
                return;
            }
            // At least one round, and on while the silent echo waits amid their traffic.
            do {
                answers[i].push_back(echo.Echo(loopback[i], Payload, 1000));
            } while (!silentDone);
        });
    }
    waiting.join();
    for (std::thread& thread : pinging) {
        thread.join();
    }

    EXPECT_EQ(silent.milliseconds, -1);
    EXPECT_EQ(silent.errorCode, ETIMEDOUT);
    for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_FALSE(answers[i].empty());
        for (const IcmpEchoResult& result : answers[i]) {
            expectAnswer(result, loopback[i]);
        }
    }
}

TEST(LinuxIcmpEchoPrivilegeTest, WithoutRawCapabilityOnlyTheDatagramSocketRemains)
{
    const bool datagram = permits(SOCK_DGRAM);
    onOwnThread([datagram] {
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
        EXPECT_EQ(failure->toStdString(), "datagram EACCES (net.ipv4.ping_group_range), raw EPERM");
        EXPECT_EQ(echo.Kind(), LinuxIcmpEcho::SocketKind::None);
        const IcmpEchoResult result = echo.Echo(QStringLiteral("127.0.0.1"), Payload, 1000);
        EXPECT_EQ(result.milliseconds, -1);
        EXPECT_EQ(result.errorCode, EBADF);
    });
}

TEST(LinuxIcmpEchoPrivilegeTest, DatagramSocketIsTakenWhereTheGroupRangeAdmitsUs)
{
    // A network namespace of the thread's own, so that the machine's group range stays as it is.
    enum class Outcome { Done, NoNamespace, NoSysctl } outcome = Outcome::Done;
    onOwnThread([&outcome] {
        if (unshare(CLONE_NEWNET) != 0) {
            outcome = Outcome::NoNamespace;
            return;
        }
        if (!writeText("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) {
            outcome = Outcome::NoSysctl;
            return;
        }
        ASSERT_TRUE(bringLoopbackUp());
        LinuxIcmpEcho echo;
        ASSERT_FALSE(echo.Open().has_value());
        EXPECT_EQ(echo.Kind(), LinuxIcmpEcho::SocketKind::Datagram);
        for (int i = 0; i < 3; ++i) {
            expectAnswer(echo.Echo(QStringLiteral("127.0.0.1"), Payload, 1000), QStringLiteral("127.0.0.1"));
        }
        // Nothing but loopback in this namespace: the kernel refuses at once, and nothing is sent.
        const IcmpEchoResult unroutable = echo.Echo(QStringLiteral("192.0.2.10"), Payload, 1000);
        EXPECT_EQ(unroutable.milliseconds, -1);
        EXPECT_EQ(unroutable.errorCode, ENETUNREACH);
    });
    if (outcome == Outcome::NoNamespace) {
        GTEST_SKIP() << "no network namespace of our own";
    }
    if (outcome == Outcome::NoSysctl) {
        GTEST_SKIP() << "the namespace's group range cannot be set";
    }
}

} // namespace
