#include "service/HttpClient.h"

#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// A peer that takes the connection and never says a word: the kernel accepts for the listener.
class SilentPeer final
{
public:
    SilentPeer() { m_server.listen(QHostAddress::LocalHost); }
    QByteArray Url(const char* scheme) const
    {
        return QByteArray(scheme) + "://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/svo/pwd_check.php";
    }

private:
    QTcpServer m_server;
};

// Far beyond the limits under test, far below curl's own defaults (300 s to connect, no transfer limit).
constexpr qint64 Patience = 10000;

TEST(HttpClientTest, ASilentPeerFailsWithinTheLimits)
{
    struct Case {
        const char* name;
        const char* scheme;
        const char* logged;
    };
    // Over TLS the handshake never ends, which the connect limit covers; in plain HTTP the answer never comes.
    const Case cases[] {
        { "no TLS handshake", "https", "timeout" },
        { "no answer", "http", "too slow" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentPeer peer;
        LogCapture log;
        HttpClient client({}, {}, {}, nullptr, { 500ms, 1s, 10 });
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(client.GetText(peer.Url(c.scheme)).isEmpty());
        EXPECT_LT(timer.elapsed(), Patience);
        EXPECT_TRUE(log.text().contains(QLatin1String(c.logged), Qt::CaseInsensitive)) << log.text().toStdString();
    }
}

TEST(HttpClientTest, AnAbortEndsAWaitingRequestAtOnce)
{
    SilentPeer peer;
    std::atomic<bool> abort { false };
    // The default limits: only the abort can end it in time.
    HttpClient client({}, {}, {}, &abort);
    std::jthread aborter([&abort] {
        std::this_thread::sleep_for(300ms);
        abort = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client.GetBinary(QString::fromLatin1(peer.Url("https"))).has_value());
    EXPECT_LT(timer.elapsed(), Patience);
}

} // namespace
