#include "service/ServiceExchange.h"

#include "app/DeploymentConfig.h"
#include "app/HostKeyFiles.h"
#include "fakes/FakeClock.h"
#include "openvpn/OpenVpnFiles.h"
#include "service/ServerList.h"
#include "support/RecordingExchangeListener.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "tunnel/KeyFiles.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

using Status = ServiceExchange::Status;

class ServiceExchangeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_sandbox.Reset();
        QString error;
        const auto deployment = DeploymentConfig::Load(m_sandbox.DeploymentFile(), true, &error);
        ASSERT_TRUE(deployment) << error.toStdString();
        m_deployment = *deployment;
        m_exchange = std::make_unique<ServiceExchange>(
            m_work.path(),
            m_deployment.envelopeKey,
            m_clock,
            ServiceExchange::Steps {
                [](const QString& ppk, const QString& key) { ConvertPpkToOpenSsh(ppk, key); },
                [files = OpenVpnFiles(m_work.path(), m_deployment.envelopeKey)](
                    const ServiceRequest& request, const std::atomic<bool>& stop) { files.Refresh(request, stop); } });
    }

    ServiceRequest request(const QString& password) const
    {
        return ServiceRequest::ForAccount(m_sandbox.Value(QStringLiteral("SANDBOX_USER")),
                                          password,
                                          {},
                                          m_deployment.baseUrl,
                                          m_deployment.accessKey,
                                          m_deployment.caBundle);
    }

    ServiceRequest goodRequest() const { return request(m_sandbox.Value(QStringLiteral("SANDBOX_PASSWORD"))); }

    /** One whole exchange, taken over as the controller does. */
    Status exchange(const ServiceRequest& params, RecordingExchangeListener& listener)
    {
        EXPECT_TRUE(m_exchange->Start(listener.Target(), params));
        EXPECT_TRUE(listener.WaitForEnd());
        m_exchange->Stop();
        return listener.results.empty() ? Status::NoLoginAnswer : listener.results.back().status;
    }

    Status exchange(const ServiceRequest& params)
    {
        RecordingExchangeListener listener;
        return exchange(params, listener);
    }

    Sandbox& m_sandbox = Sandbox::Shared();
    DeploymentConfig m_deployment;
    TempDir m_work;
    FakeClock m_clock;
    std::unique_ptr<ServiceExchange> m_exchange;
};

QString publicKeyOf(const QString& privateKeyFile)
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), { QStringLiteral("-y"), QStringLiteral("-f"), privateKeyFile });
    keygen.waitForFinished();
    return QString::fromUtf8(keygen.readAllStandardOutput()).section(QLatin1Char(' '), 0, 1).trimmed();
}

TEST_F(ServiceExchangeTest, ASuccessfulExchangeBringsKeysListAndOpenVpnFiles)
{
    RecordingExchangeListener listener;
    ASSERT_EQ(exchange(goodRequest(), listener), Status::Success);
    EXPECT_EQ(listener.events, (std::vector<std::string> { "begins", "ended" }));
    ASSERT_TRUE(listener.results.back().serverList);
    EXPECT_FALSE(m_exchange->IsRunning());
    EXPECT_EQ(listener.results.back().newest.version, m_sandbox.Value(QStringLiteral("SANDBOX_NEWEST_VERSION")));
    EXPECT_EQ(listener.results.back().newest.build, m_sandbox.Value(QStringLiteral("SANDBOX_NEWEST_BUILD")).toInt());

    ServerList servers(m_work.file("sshhostkeys"));
    servers.Load(*listener.results.back().serverList);
    HostKeyFiles::Flush();
    QStringList addresses;
    for (int i = 0; i < servers.GetCount(); ++i) {
        addresses << servers.GetAt(i)->destIp;
    }
    EXPECT_EQ(addresses.join(QLatin1Char(' ')), m_sandbox.Value(QStringLiteral("SANDBOX_SERVERS")));
    for (const QString& address : addresses) {
        const QByteArray key = m_work.read("sshhostkeys/" + address);
        SCOPED_TRACE(address.toStdString());
        if (address == m_sandbox.Value(QStringLiteral("SANDBOX_SILENT_SERVER"))) {
            EXPECT_FALSE(m_work.exists("sshhostkeys/" + address)) << "listed without a host key";
        } else {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^0x[0-9a-f]+,0x[0-9a-f]+$"))
                            .match(QString::fromLatin1(key))
                            .hasMatch());
        }
    }

    QFile accountKey(m_sandbox.Value(QStringLiteral("SANDBOX_ACCOUNT_PUB")));
    ASSERT_TRUE(accountKey.open(QIODevice::ReadOnly));
    EXPECT_TRUE(m_work.read("sshhostkeys/public_key").startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_EQ(publicKeyOf(m_work.file("sshhostkeys/public_key")),
              QString::fromUtf8(accountKey.readAll()).section(QLatin1Char(' '), 0, 1).trimmed());
    EXPECT_EQ(QFileInfo(m_work.file("sshhostkeys/puser.ppk")).permissions()
                  & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              0);

    const QString config = QString::fromUtf16(OpenVpnFiles::ConfigFolder);
    EXPECT_FALSE(QDir(m_work.file(config)).entryList({ QStringLiteral("*.ovpn") }).isEmpty());
    EXPECT_FALSE(m_work.exists(config + "/ovpn_files.zip")) << "the archive is deleted after extraction";
    for (const char* key : { "vpnclient.key", "vpnclient.crt", "ta.key" }) {
        EXPECT_FALSE(m_work.read(config + "/keys/" + key).isEmpty()) << key;
    }
}

struct FailureCase {
    const char* name;
    const char* hook; // sandbox failure, or nullptr
    bool wrongPassword;
    Status status;
};

TEST_F(ServiceExchangeTest, EveryFailureHasItsStatus)
{
    const std::vector<FailureCase> cases {
        { "wrong password", nullptr, true, Status::LoginRefused },
        { "login page without markers", "fail?what=login&mode=error", false, Status::LoginRefused },
        { "no key", "fail?what=cert&mode=empty", false, Status::KeyDownloadFailed },
        { "no list", "fail?what=list&mode=empty", false, Status::NoServerList },
        { "OpenVPN files do not matter", "fail?what=ovpn&mode=error", false, Status::Success },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_sandbox.Reset();
        if (c.hook) {
            m_sandbox.Admin(QString::fromLatin1(c.hook));
        }
        RecordingExchangeListener listener;
        ASSERT_TRUE(m_exchange->Start(
            listener.Target(),
            request(c.wrongPassword ? QStringLiteral("wrong") : m_sandbox.Value(QStringLiteral("SANDBOX_PASSWORD")))));
        ASSERT_TRUE(listener.WaitForEnd());
        ASSERT_EQ(listener.results.size(), 1u);
        EXPECT_EQ(listener.results.back().status, c.status);
        if (c.status != Status::Success) {
            EXPECT_FALSE(listener.results.back().serverList);
            EXPECT_TRUE(m_exchange->IsRunning()) << "a failure stays marked until it is taken over";
            EXPECT_FALSE(m_exchange->Start(listener.Target(), goodRequest()));
        }
        m_exchange->Stop();
        EXPECT_FALSE(m_exchange->IsRunning());
        m_clock.Advance(ServiceExchange::KeyReuseMilliseconds); // every case downloads its own key
    }
}

TEST_F(ServiceExchangeTest, NoAnswerFromAnUnreachableOrUntrustedService)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    ServiceRequest unreachable = goodRequest();
    unreachable.baseUrl = QStringLiteral("https://127.0.0.1:%1/svo/").arg(closed.serverPort());
    closed.close();
    EXPECT_EQ(exchange(unreachable), Status::NoLoginAnswer);

    ServiceRequest untrusted = goodRequest();
    untrusted.caBundle.clear();
    EXPECT_EQ(exchange(untrusted), Status::NoLoginAnswer);
    EXPECT_EQ(m_sandbox.Count(QStringLiteral("login")), 0) << "the self-signed service never got the password";
    EXPECT_FALSE(m_work.exists("sshhostkeys"));
}

TEST_F(ServiceExchangeTest, TheKeyIsFetchedAgainOnlyAfterTwelveHours)
{
    m_clock.tick = 0xFFFFFFFFu - 1000; // the tick count wraps during the wait
    ASSERT_EQ(exchange(goodRequest()), Status::Success);
    ASSERT_EQ(exchange(goodRequest()), Status::Success);
    EXPECT_EQ(m_sandbox.Count(QStringLiteral("cert")), 1);

    m_clock.Advance(ServiceExchange::KeyReuseMilliseconds - 1);
    ASSERT_EQ(exchange(goodRequest()), Status::Success);
    EXPECT_EQ(m_sandbox.Count(QStringLiteral("cert")), 1);

    m_clock.Advance(1);
    ASSERT_EQ(exchange(goodRequest()), Status::Success);
    EXPECT_EQ(m_sandbox.Count(QStringLiteral("cert")), 2);
    EXPECT_EQ(m_sandbox.Count(QStringLiteral("login")), 4);
}

TEST_F(ServiceExchangeTest, AKeyThatCannotBeWrittenIsAFailedDownload)
{
    ASSERT_TRUE(m_work.write("sshhostkeys", "a file where the folder belongs"));
    EXPECT_EQ(exchange(goodRequest()), Status::KeyDownloadFailed);
}

TEST_F(ServiceExchangeTest, AnEmptyArchiveLeavesTheOpenVpnFolderAlone)
{
    ASSERT_EQ(exchange(goodRequest()), Status::Success);
    const QString config = QString::fromUtf16(OpenVpnFiles::ConfigFolder);
    ASSERT_TRUE(m_work.write(config + "/mine.ovpn", "kept"));

    m_sandbox.Admin(QStringLiteral("fail?what=ovpn&mode=empty"));
    ASSERT_EQ(exchange(goodRequest()), Status::Success);
    EXPECT_EQ(m_work.read(config + "/mine.ovpn"), QByteArray("kept"));

    // An error page instead of the archive: the folder is renewed; nothing readable comes of it.
    m_sandbox.Admin(QStringLiteral("fail?what=ovpn&mode=error"));
    ASSERT_EQ(exchange(goodRequest()), Status::Success);
    EXPECT_FALSE(m_work.exists(config + "/mine.ovpn"));
    EXPECT_FALSE(m_work.read(config + "/keys/ta.key").isEmpty());
}

TEST_F(ServiceExchangeTest, EachResultTravelsWithItsOwnMessage)
{
    // The first exchange succeeds and frees the worker; a second one starts and fails before the
    // window has handled the first's message.
    RecordingExchangeListener listener;
    ASSERT_TRUE(m_exchange->Start(listener.Target(), goodRequest()));
    ASSERT_TRUE(WaitWithoutEvents([&] { return !m_exchange->IsRunning(); }, 60s));
    ASSERT_TRUE(m_exchange->Start(listener.Target(), request(QStringLiteral("wrong"))));
    ASSERT_TRUE(listener.WaitForEnd(60000, 2));
    EXPECT_EQ(listener.results[0].status, Status::Success);
    EXPECT_TRUE(listener.results[0].serverList);
    EXPECT_EQ(listener.results[0].newest.version, m_sandbox.Value(QStringLiteral("SANDBOX_NEWEST_VERSION")));
    EXPECT_EQ(listener.results[1].status, Status::LoginRefused);
    EXPECT_FALSE(listener.results[1].serverList);
    m_exchange->Stop();
}

TEST_F(ServiceExchangeTest, StopEndsAnExchangeThatGetsNoAnswer)
{
    QTcpServer silent; // accepts, never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ServiceRequest hanging = goodRequest();
    hanging.baseUrl = QStringLiteral("https://127.0.0.1:%1/svo/").arg(silent.serverPort());
    RecordingExchangeListener listener;
    ASSERT_TRUE(m_exchange->Start(listener.Target(), hanging));
    EXPECT_FALSE(listener.WaitForEnd(300));
    m_exchange->Stop();
    EXPECT_FALSE(m_exchange->IsRunning());
    // Stopped, it reports nothing: its abort is no failure of the service's.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(listener.results.empty());
    EXPECT_EQ(listener.events, std::vector<std::string> { "begins" });
}

} // namespace
