/*
 * Checks that SocketDialer refuses a proxy target that is not a host name before it opens any
 * connection to the proxy.
 */
#include "tunnel/SocketDialer.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(SocketDialerTest, ATargetThatIsNoHostNeverReachesTheProxysRequest)
{
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    // Header lines smuggled in by CRLF, a lone trailing newline, an embedded NUL and a null string
    // must all be refused.
    const std::vector<QString> targets {
        QStringLiteral("10.0.0.1 HTTP/1.1\r\nX-Injected: yes\r\n\r\nGET"),
        QStringLiteral("10.0.0.1\n"),
        QStringLiteral("10.0.0.1") + QChar(0) + QStringLiteral("evil"),
        QString(),
    };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const Deadline deadline(5000ms);
        SocketDialer dialer(deadline, -1);
        EXPECT_FALSE(
            dialer.ConnectThroughProxy(QStringLiteral("127.0.0.1"), proxy.serverPort(), {}, {}, target, 22).IsValid());
        EXPECT_TRUE(dialer.Error().contains(QStringLiteral("is not a host name"))) << dialer.Error().toStdString();
        // Timing out is the pass here: a connection would mean the target was checked too late.
        EXPECT_FALSE(proxy.waitForNewConnection(100)) << "the proxy was never asked";
    }
}

} // namespace
