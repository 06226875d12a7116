#include "LinuxProcesses.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(LinuxProcessesTest, WaitsUntilTheProcessHasEnded)
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("0.3") });
    ASSERT_TRUE(sleeper.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    LinuxProcesses processes;
    EXPECT_TRUE(processes.WaitForExit(sleeper.processId()));
    EXPECT_GE(timer.elapsed(), 200);
    sleeper.waitForFinished();
}

TEST(LinuxProcessesTest, AMissingProcessIsNotWaitedFor)
{
    LinuxProcesses processes;
    EXPECT_FALSE(processes.WaitForExit(0));
    EXPECT_FALSE(processes.WaitForExit(-5));
    EXPECT_FALSE(processes.WaitForExit(4194304 + 17)); // above the kernel's largest pid
}

} // namespace
