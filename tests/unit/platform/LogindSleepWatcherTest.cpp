/*
 * Tests how LogindSleepWatcher follows logind over D-Bus: it holds a delay inhibitor while the
 * machine is awake, runs the sleep handler on PrepareForSleep(true), then releases the inhibitor,
 * and takes a new one after PrepareForSleep(false). LogindMock provides a private bus and, once
 * StartLogind() is called, the service on it. Tests wait for the inhibitor to appear before they
 * emit a signal, then compare the handlers' counters with the inhibitors that the mock reports.
 * Other cases leave out the bus or the service and read the log instead.
 */
#include "platform/linux/LogindSleepWatcher.h"

#include "support/LogCapture.h"
#include "support/LogindMock.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

/**
 * A watcher on a bus of the test's own standing in for the system bus. It is reached by its address:
 * libdbus reads DBUS_SYSTEM_BUS_ADDRESS once per process, and each test has a bus of its own.
 */
class LogindSleepWatcherTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_logind.IsUp()) << "dbus-daemon did not start"; }

    void TearDown() override { stopWatcher(); }

    /** Starts a watcher whose handlers count their calls, the sleep's running beforeSleep first. */
    void startWatcher(std::function<void()> beforeSleep = {}, std::optional<QString> address = {})
    {
        // QtDBus keeps connections by name for the whole process, and reusing a live name would
        // return the old connection, so every start takes a new number.
        m_connectionName = QStringLiteral("svo-test-watcher-%1").arg(++m_connections);
        m_watcher = std::make_unique<LogindSleepWatcher>(
            QDBusConnection::connectToBus(address.value_or(m_logind.Address()), m_connectionName));
        // The count goes up only after beforeSleep has returned, so m_sleeps == 1 also means that
        // the handler ran to its end.
        m_watcher->Start(
            [this, beforeSleep] {
                if (beforeSleep) {
                    beforeSleep();
                }
                ++m_sleeps;
            },
            [this] { ++m_wakes; });
    }

    void stopWatcher()
    {
        // The watcher goes first, while its connection is still registered. Both steps do no harm
        // when repeated, so TearDown() may follow a test that has already stopped it.
        m_watcher.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    bool logged(const QString& text) const { return m_log.text().contains(text); }

    int m_connections = 0;
    QString m_connectionName;
    // Declared before m_watcher and therefore destroyed after it, so the bus outlives its user.
    LogindMock m_logind;
    LogCapture m_log;
    std::unique_ptr<LogindSleepWatcher> m_watcher;
    int m_sleeps = 0;
    int m_wakes = 0;
};

TEST_F(LogindSleepWatcherTest, TheInhibitorGoesOnlyAfterTheHandlerHasRunToItsEnd)
{
    ASSERT_TRUE(m_logind.StartLogind()) << m_logind.LogindOutput().toStdString();
    std::optional<size_t> heldDuringHandler;
    startWatcher([&] {
        // Time for logind to notice a descriptor closed too early.
        QThread::msleep(300);
        const auto inhibitors = m_logind.Inhibitors();
        // A failed query is stored as 0, which fails the later comparison with 1 instead of
        // passing unnoticed.
        heldDuringHandler = inhibitors ? inhibitors->size() : 0;
    });
    // The inhibitor shows that the watcher has reached logind; a signal sent earlier could find
    // nobody listening.
    ASSERT_TRUE(m_logind.WaitForInhibitors(1)) << m_logind.LogindOutput().toStdString();
    const auto inhibitors = m_logind.Inhibitors();
    ASSERT_TRUE(inhibitors);
    EXPECT_EQ(inhibitors->at(0).what, QStringLiteral("sleep"));
    EXPECT_EQ(inhibitors->at(0).mode, QStringLiteral("delay"));
    EXPECT_EQ(inhibitors->at(0).who, QStringLiteral("Sarvelo Vezedevu"));
    EXPECT_FALSE(inhibitors->at(0).why.isEmpty());

    ASSERT_TRUE(m_logind.EmitPrepareForSleep(true));
    ASSERT_TRUE(WaitUntil([&] { return m_sleeps == 1; }, 30s));
    EXPECT_EQ(heldDuringHandler, 1u) << "held while the handler ran";
    EXPECT_TRUE(m_logind.WaitForInhibitors(0)) << "released once it returned";
    EXPECT_EQ(m_wakes, 0);
    const std::vector<std::string> order = m_log.linesAmong({ "Info: LogindSleepWatcher: the machine is going to sleep",
                                                              "Info: LogindSleepWatcher: delay inhibitor released" });
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(LogindSleepWatcherTest, WakingCallsTheHandlerAndTakesANewInhibitorEveryTime)
{
    ASSERT_TRUE(m_logind.StartLogind()) << m_logind.LogindOutput().toStdString();
    startWatcher();
    ASSERT_TRUE(m_logind.WaitForInhibitors(1));
    // Several rounds show that inhibitors neither pile up nor run out. In round 2, for example,
    // going to sleep makes 2 sleeps and still 1 wake, and waking makes it 2 and 2.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(m_logind.EmitPrepareForSleep(true));
        ASSERT_TRUE(m_logind.WaitForInhibitors(0));
        // No wait is needed here: the inhibitor is released only after the handler has returned,
        // so with none left the count is already up.
        EXPECT_EQ(m_sleeps, cycle);
        EXPECT_EQ(m_wakes, cycle - 1) << "asleep";

        ASSERT_TRUE(m_logind.EmitPrepareForSleep(false));
        ASSERT_TRUE(WaitUntil([&] { return m_wakes == cycle; }, 30s));
        EXPECT_TRUE(m_logind.WaitForInhibitors(1)) << "one again, never more";
        EXPECT_EQ(m_sleeps, cycle);
    }
    m_watcher.reset();
    EXPECT_TRUE(m_logind.WaitForInhibitors(0)) << "the watcher's end releases it";
}

TEST_F(LogindSleepWatcherTest, WithoutSystemBusOrLogindItLogsAndCarriesOn)
{
    struct Case {
        const char* name;
        QString address;
        QString logged;
    };
    const TempDir empty;
    // The first address points to a socket in an empty folder, so connecting fails. The second bus
    // does run, but StartLogind() is never called, so nobody owns logind's name on it.
    const Case cases[] {
        { "no system bus",
          QStringLiteral("unix:path=") + empty.file(QStringLiteral("system_bus_socket")),
          QStringLiteral("Info: LogindSleepWatcher: no system bus (") },
        { "no logind",
          m_logind.Address(),
          QStringLiteral("Info: LogindSleepWatcher: logind is not running: suspend and resume go unnoticed") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWatcher({}, c.address);
        // The log is shared by both rows, but their expected lines differ, so the first row's
        // message cannot satisfy the second.
        EXPECT_TRUE(WaitUntil([&] { return logged(c.logged); }, 30s)) << m_log.text().toStdString();
        EXPECT_FALSE(logged(QStringLiteral("Error:"))) << m_log.text().toStdString();
        EXPECT_EQ(m_sleeps + m_wakes, 0);
        stopWatcher();
    }
}

TEST_F(LogindSleepWatcherTest, ALogindThatComesLaterIsWatchedFromThen)
{
    startWatcher();
    // Waiting for this line makes sure that the watcher has already found logind absent; otherwise
    // the service could be up in time for the first look, and nothing about a late arrival would
    // be tested.
    ASSERT_TRUE(WaitUntil([&] { return logged(QStringLiteral("logind is not running")); }, 30s));

    ASSERT_TRUE(m_logind.StartLogind()) << m_logind.LogindOutput().toStdString();
    // An inhibitor without a new startWatcher() call proves that the same watcher noticed the
    // service appearing.
    ASSERT_TRUE(m_logind.WaitForInhibitors(1));
    ASSERT_TRUE(m_logind.EmitPrepareForSleep(true));
    ASSERT_TRUE(WaitUntil([&] { return m_sleeps == 1; }, 30s));
    EXPECT_TRUE(m_logind.WaitForInhibitors(0));
}

} // namespace
