/*
 * Checks how BrowserProxy passes one request on to the system settings and to Firefox, and how it
 * joins their results into one. Each Targets row drives two tests, one that sets the proxy and one
 * that takes it back. BrowserProxy owns both fakes, while the fixture keeps a pointer to one and
 * the call list of the other to see what was asked of them. Errors are read from the captured log,
 * in order. The last test puts the real FirefoxProxy in place of the fake.
 */
#include "proxy/BrowserProxy.h"

#include "fakes/FakeSystemProxy.h"
#include "firefox/client/FirefoxProxy.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre;

const SystemProxyValue OurSystemProxy { .flags = SystemProxyValue::Direct | SystemProxyValue::Proxy,
                                        .server = QStringLiteral("127.0.0.1:8318"),
                                        .bypass = QStringLiteral("<local>"),
                                        .native = {} };
// The state before each test. It differs from ours in server and bypass, so a restore that forgets
// either one is noticed.
const SystemProxyValue UsersSystemProxy { .flags = SystemProxyValue::Direct | SystemProxyValue::Proxy,
                                          .server = QStringLiteral("10.9.8.7:3128"),
                                          .bypass = QStringLiteral("*.corp"),
                                          .native = {} };

const std::string SetSystemFailed = "Error: CProxySettings::SetProxy setting proxy ie failed";
const std::string SetFirefoxFailed = "Error: CProxySettings::SetProxy setting proxy ff failed";
const std::string DisableSystemFailed =
    "Error: CProxySettings::DisableProxy taking the proxy back from the system settings failed";
const std::string DisableFirefoxFailed =
    "Error: CProxySettings::DisableProxy taking the proxy back from Firefox failed";

// Notes each call as text and returns a fixed result. The list belongs to the fixture, because
// BrowserProxy owns this object and the calls must stay readable from outside; the list has to
// outlive the fake.
class FakeFirefox final : public IFirefoxTarget
{
public:
    explicit FakeFirefox(QStringList& calls, bool result)
        : m_calls(calls)
        , m_result(result)
    {
    }

    bool SetFFProxy(const QString& host, const QString& port) override
    {
        m_calls << QStringLiteral("set %1 %2").arg(host, port);
        return m_result;
    }

    bool DisableFFProxy() override
    {
        m_calls << QStringLiteral("disable");
        return m_result;
    }

private:
    QStringList& m_calls;
    const bool m_result;
};

// One row for both tests. The flags up to dialup are the request, systemFails and firefoxResult
// set up the fakes, and the rest is what must come out.
struct Targets {
    const char* name;
    bool systemProxy;
    bool firefox;
    bool dialup;
    bool systemFails;
    bool firefoxResult;
    bool result;
    bool lanSet;
    bool modemSet;
    // Holds for SetProxy only; the test of DisableProxy works out its own list.
    QStringList firefoxCalls;
    std::vector<std::string> errors;
};

void PrintTo(const Targets& targets, std::ostream* os)
{
    *os << targets.name;
}

class BrowserProxyTest : public testing::TestWithParam<Targets>
{
protected:
    void SetUp() override
    {
        auto system = std::make_unique<FakeSystemProxy>();
        // Taken before the move hands the fake over; it stays valid for as long as m_settings
        // lives.
        m_system = system.get();
        m_system->lan() = UsersSystemProxy;
        m_system->active = std::make_pair(QStringLiteral("Modem"), false);
        if (GetParam().systemFails) {
            m_system->failWrites = { QString() };
        }
        m_settings = std::make_unique<BrowserProxy>(
            std::move(system), m_dir.path(), std::make_unique<FakeFirefox>(m_firefoxCalls, GetParam().firefoxResult));
    }

    std::vector<std::string> errors() const
    {
        std::vector<std::string> result;
        for (const std::string& line : m_log.lines()) {
            // rfind with position 0 tests for a prefix, so other log lines are left out and the
            // errors keep their order.
            if (line.rfind("Error: CProxySettings::", 0) == 0) {
                result.push_back(line);
            }
        }
        return result;
    }

    TempDir m_dir;
    LogCapture m_log;
    QStringList m_firefoxCalls;
    FakeSystemProxy* m_system = nullptr;
    // Declared last and so destroyed first, while the log and the call list that its parts may
    // still use exist.
    std::unique_ptr<BrowserProxy> m_settings;
};

TEST_P(BrowserProxyTest, SetProxyTellsEveryEnabledTarget)
{
    const Targets& targets = GetParam();

    EXPECT_EQ(
        m_settings->SetProxy(
            targets.systemProxy, targets.firefox, targets.dialup, QStringLiteral("127.0.0.1"), QStringLiteral("8318")),
        targets.result);

    // Comparing two booleans checks both directions: our value must be there if the row says so
    // and must not be there otherwise.
    EXPECT_EQ(m_system->lan() == OurSystemProxy, targets.lanSet);
    EXPECT_EQ(m_system->values.count(QStringLiteral("Modem")) != 0, targets.modemSet);
    EXPECT_EQ(m_firefoxCalls, targets.firefoxCalls);
    std::vector<std::string> expected;
    for (const std::string& error : targets.errors) {
        // The rows use short marks: "system" stands for the system error, and whatever else for
        // the Firefox one.
        expected.push_back(error == "system" ? SetSystemFailed : SetFirefoxFailed);
    }
    EXPECT_EQ(errors(), expected);
}

TEST_P(BrowserProxyTest, DisableProxyTakesItBackFromEveryEnabledTarget)
{
    const Targets& targets = GetParam();
    // SetUp may already have made writes fail. That is lifted while the proxy is first set and put
    // back afterwards, so that only DisableProxy meets the failure.
    m_system->failWrites.clear();
    // The system proxy is set whatever the row asks for, so there is something to take back;
    // Firefox is left out.
    m_settings->SetProxy(true, false, targets.dialup, QStringLiteral("127.0.0.1"), QStringLiteral("8318"));
    if (targets.systemFails) {
        m_system->failWrites = { QString() };
    }
    m_firefoxCalls.clear();
    m_system->writes.clear();

    EXPECT_EQ(m_settings->DisableProxy(targets.systemProxy, targets.firefox), targets.result);

    // A write that fails still counts as tried, so this holds for the failing rows too.
    EXPECT_EQ(!m_system->writes.empty(), targets.systemProxy);
    // Without the system choice our value stays in place, and after a failed write the user's
    // value is not back either.
    EXPECT_EQ(m_system->lan() == UsersSystemProxy, targets.systemProxy && !targets.systemFails);
    QStringList firefoxCalls;
    if (targets.firefox) {
        firefoxCalls << QStringLiteral("disable");
    }
    EXPECT_EQ(m_firefoxCalls, firefoxCalls);
    std::vector<std::string> expected;
    for (const std::string& error : targets.errors) {
        expected.push_back(error == "system" ? DisableSystemFailed : DisableFirefoxFailed);
    }
    EXPECT_EQ(errors(), expected);
}

const QStringList FirefoxSet { QStringLiteral("set 127.0.0.1 8318") };

// The result is false as soon as one chosen target fails, but the other is still told: in
// "FailingSystemDoesNotStopFirefox" the call list is filled although the system write failed.
// "Neither" has nothing that could fail, so it gives true, and its dial-up flag has no effect.
INSTANTIATE_TEST_SUITE_P(
    Choices,
    BrowserProxyTest,
    testing::Values(
        Targets { "Both", true, true, false, false, true, true, true, false, FirefoxSet, {} },
        Targets { "OnlyFirefoxAndItFails",
                  false,
                  true,
                  false,
                  false,
                  false,
                  false,
                  false,
                  false,
                  FirefoxSet,
                  { "ff" } },
        // The dial-up choice belongs to the system settings alone.
        Targets { "DialupWithoutSystem", false, true, true, false, true, true, false, false, FirefoxSet, {} },
        Targets { "DialupWithSystem", true, false, true, false, true, true, true, true, {}, {} },
        Targets { "FailingSystemDoesNotStopFirefox",
                  true,
                  true,
                  false,
                  true,
                  true,
                  false,
                  false,
                  false,
                  FirefoxSet,
                  { "system" } },
        Targets { "BothFail", true, true, false, true, false, false, false, false, FirefoxSet, { "system", "ff" } },
        Targets { "Neither", false, false, true, false, true, true, false, false, {}, {} }),
    [](const testing::TestParamInfo<Targets>& row) { return std::string(row.param.name); });

TEST(FirefoxWithoutExtensionTest, FirefoxCannotBeTold)
{
    LogCapture log;
    TempDir dir;
    // The first function's answer, false, is what makes FirefoxProxy report the plugin as missing;
    // the true from the second does not change that.
    BrowserProxy settings(std::make_unique<FakeSystemProxy>(),
                          dir.path(),
                          std::make_unique<FirefoxProxy>(
                              [] { return false; }, [] { return true; }, [](const QString&) {}, dir.path()));

    EXPECT_FALSE(settings.SetProxy(false, true, false, QStringLiteral("127.0.0.1"), QStringLiteral("8318")));
    EXPECT_FALSE(settings.DisableProxy(false, true));

    const std::string notInstalled = "Error: ProxyFF::CheckServer ff plugin is not isntalled";
    // The whole log is compared in order: for each request FirefoxProxy gives its reason first,
    // then BrowserProxy adds its own error.
    EXPECT_THAT(log.lines(),
                ElementsAre("Info: ProxyFF::SetFFProxy host 127.0.0.1 port 8318",
                            notInstalled,
                            SetFirefoxFailed,
                            "Info: ProxyFF::DisableFFProxy",
                            notInstalled,
                            DisableFirefoxFailed));
}

} // namespace
