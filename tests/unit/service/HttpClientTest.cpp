#include "service/HttpClient.h"

#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        HttpClient client({}, {}, {}, {}, nullptr, { 500ms, 1s, 10 });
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
    HttpClient client({}, {}, {}, {}, &abort);
    std::jthread aborter([&abort] {
        std::this_thread::sleep_for(300ms);
        abort = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client.GetBinary(QString::fromLatin1(peer.Url("https"))).has_value());
    EXPECT_LT(timer.elapsed(), Patience);
}

// A peer that answers one request with a page of the given size.
class GenerousPeer final
{
public:
    explicit GenerousPeer(qsizetype size)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::jthread([this, size] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            char request[4096];
            [[maybe_unused]] const ssize_t read = ::recv(client, request, sizeof request, 0);
            const QByteArray page =
                "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n" + QByteArray(size, 'x');
            for (qsizetype sent = 0; sent < page.size();) {
                const ssize_t written = ::send(client, page.constData() + sent, page.size() - sent, MSG_NOSIGNAL);
                if (written <= 0) {
                    break;
                }
                sent += written;
            }
            ::close(client);
        });
    }
    ~GenerousPeer()
    {
        // Wakes an accept that never got its client.
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/svo/proxy.list.php").arg(m_port); }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::jthread m_thread;
};

TEST(HttpClientTest, AnAnswerLargerThanTheLimitIsRefused)
{
    for (const auto& [size, taken] : { std::pair(1000, true), std::pair(3000, false) }) {
        SCOPED_TRACE(size);
        GenerousPeer peer(size);
        RequestLimits limits;
        limits.maxBytes = 2000;
        const auto answer = HttpClient({}, {}, {}, {}, nullptr, limits).GetBinary(peer.Url());
        EXPECT_EQ(answer.has_value(), taken);
    }
}

} // namespace
