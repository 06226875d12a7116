/*
 * Checks the log through the free functions that write to the process-wide Log. The fixture opens
 * a log in a temporary folder and registers it with Log::SetProcess; a test then logs, reads the
 * file back and compares whole lines. SetProcess is given a raw pointer, so each log is
 * unregistered before it is destroyed. The tests cover line layout, level filtering, the emptying
 * of the file after many calls, and writing from several threads.
 */
#include "app/Log.h"

#include "support/TempDir.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class LogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_unique<Log>(m_dir.file("SarveloLog.txt"), false, Log::DefaultMask);
        ASSERT_TRUE(m_log->Open());
        Log::SetProcess(m_log.get());
    }

    // Runs before the fixture's members are destroyed, so the process-wide pointer is cleared
    // while the log still exists.
    void TearDown() override { Log::SetProcess(nullptr); }

    QStringList lines() const
    {
        // "a\r\nb\r\n" splits into "a", "b" and an empty part. An empty file gives just one empty
        // part, so the removal below leaves an empty list.
        QStringList result = QString::fromUtf8(m_dir.read("SarveloLog.txt")).split(QStringLiteral("\r\n"));
        result.removeLast(); // after the last line end
        return result;
    }

    // Declared before m_log, so the log is destroyed first and the folder outlives it.
    TempDir m_dir;
    std::unique_ptr<Log> m_log;
};

// Anchored at the start and with two blanks between time and date. The test with several writers
// extends this pattern to cover a whole line.
const QRegularExpression Stamp(QStringLiteral("^Current time: \\d\\d:\\d\\d  \\d\\d/\\d\\d/\\d{4} "));

TEST_F(LogTest, LinesCarryTimeStampLevelPrefixAndCrLf)
{
    LogError(QStringLiteral("CRegistry::SetKey failed"));
    LogErrorCode(QStringLiteral("recv failed"), 10054);
    LogFatal(QStringLiteral("AfxOleInit() failed!"));

    const QByteArray raw = m_dir.read("SarveloLog.txt");
    EXPECT_TRUE(raw.endsWith("\r\n"));
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 3);
    for (const QString& line : written) {
        EXPECT_TRUE(Stamp.match(line).hasMatch()) << line.toStdString();
    }
    EXPECT_TRUE(written[0].endsWith(QStringLiteral(" Error: CRegistry::SetKey failed")));
    EXPECT_TRUE(written[1].endsWith(QStringLiteral(" recv failed code: 10054")));
    // With a code, the line carries the number at its end in place of the level prefix.
    EXPECT_FALSE(written[1].contains(QStringLiteral("Error:")));
    EXPECT_TRUE(written[2].endsWith(QStringLiteral(" Fatal: AfxOleInit() failed!")));
}

Q_LOGGING_CATEGORY(platformLog, "svo.platform.test")
Q_LOGGING_CATEGORY(otherLog, "qt.somewhere")

TEST_F(LogTest, ReportsOfTheLayersBelowArriveOnOneLineAtTheirLevel)
{
    // The default mask drops warnings, so the first report needs all levels.
    m_log->SetLevelMask(Log::AllLevels);
    // The line break has to arrive as the two characters \n; written raw, the second half would
    // look like an entry of its own.
    qCWarning(platformLog, "the bus said:\nError: a line of its own");
    qCCritical(platformLog, "no system bus");
    qCWarning(otherLog, "not ours");
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2) << written.join('|').toStdString();
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("Warning: the bus said:\\nError: a line of its own")))
        << written[0].toStdString();
    EXPECT_TRUE(written[1].endsWith(QStringLiteral("Error: no system bus"))) << written[1].toStdString();
}

TEST_F(LogTest, DefaultMaskWritesOnlyFailuresAndExtendedWritesEverything)
{
    LogInfo(QStringLiteral("info"));
    LogSuccess(QStringLiteral("success"));
    LogWarning(QStringLiteral("warning"));
    EXPECT_TRUE(lines().isEmpty());

    // The mask takes effect on the open log; what was filtered before is not written later.
    m_log->SetLevelMask(Log::AllLevels);
    LogInfo(QStringLiteral("info"));
    LogSuccess(QStringLiteral("success"));
    LogWarning(QStringLiteral("warning"));
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 3);
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("Info: info")));
    EXPECT_TRUE(written[1].endsWith(QStringLiteral("Success: success")));
    EXPECT_TRUE(written[2].endsWith(QStringLiteral("Warning: warning")));
}

// The count runs over calls, not written lines: 1 + 29998 + 1 = 30000 calls leave two lines in the
// file. Call 30001 empties it and then writes itself, which leaves one.
TEST_F(LogTest, FileIsEmptiedByTheFirstLineAfterThirtyThousandCalls)
{
    LogError(QStringLiteral("first"));
    // Filtered calls count as well.
    for (int i = 0; i < 29998; ++i) {
        LogInfo(QStringLiteral("filtered"));
    }
    LogError(QStringLiteral("call 30000"));
    ASSERT_EQ(lines().size(), 2);

    LogError(QStringLiteral("call 30001"));
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("Error: call 30001")));

    // The emptying happens once at the limit, so the following line is appended again.
    LogError(QStringLiteral("next"));
    EXPECT_EQ(lines().size(), 2);
}

TEST_F(LogTest, OpeningTruncatesThePreviousRun)
{
    LogError(QStringLiteral("previous run"));
    // The first log is unregistered and closed before a second one opens the same file.
    Log::SetProcess(nullptr);
    m_log.reset();

    Log next(m_dir.file("SarveloLog.txt"), false, Log::DefaultMask);
    ASSERT_TRUE(next.Open());
    EXPECT_TRUE(m_dir.read("SarveloLog.txt").isEmpty());
    EXPECT_FALSE(next.Open()) << "already open";
}

TEST_F(LogTest, UnopenableFileLeavesTheLogClosedAndSilent)
{
    // The parent folder does not exist, so Open fails. Logging through the closed log must then do
    // nothing, even for a fatal message.
    Log broken(m_dir.file("missing-folder/SarveloLog.txt"), false, Log::DefaultMask);
    EXPECT_FALSE(broken.Open());
    Log::SetProcess(&broken);
    LogFatal(QStringLiteral("lost"));
    EXPECT_FALSE(broken.IsOpen());
    Log::SetProcess(nullptr);
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveLines)
{
    // 4 writers with 500 lines each make 2000 calls, well below the count at which the file is
    // emptied.
    m_log->SetLevelMask(Log::AllLevels);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The writer number is captured by value, because the loop changes t while the threads
        // run.
        writers.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                LogInfo(QStringLiteral("writer %1 line %2 %3").arg(t).arg(i).arg(QString(40, QLatin1Char('x'))));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2000);
    // The stamp's ^ and the closing $ enclose the whole line, so a line torn or mixed with another
    // fails to match.
    const QRegularExpression whole(Stamp.pattern() + QStringLiteral("Info: writer \\d line \\d+ x{40}$"));
    for (const QString& line : written) {
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    }
}

} // namespace
