/*
 * Checks how the command line decides on an automatic start and on finishing an update. Each case
 * gets its own folder with an Updater.exe and a fake process list, so both the waiting for the old
 * process and the deletion can be observed.
 */
#include "app/StartupOptions.h"

#include "fakes/FakeProcesses.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

struct StartupCase {
    const char* name;
    QStringList parameters;
    bool autoStart;
    // The process ids handed to the wait, in order; empty if no wait took place.
    std::vector<int64_t> waitedFor;
    bool updaterDeleted;
};

TEST(StartupOptionsTest, AutoStartAndUpdated)
{
    // The parameter after -Updated is taken as the process id, and -AutoStart in that place reads
    // as 0 yet still counts as itself. When nothing follows -Updated, there is neither a wait nor
    // a deletion. Process 999 is not running, and the updater is deleted all the same.
    const std::vector<StartupCase> cases {
        { "dash", { "-AutoStart" }, true, {}, false },
        { "slash", { "/AutoStart" }, true, {}, false },
        { "bare", { "AutoStart" }, true, {}, false },
        { "lower case", { "-autostart" }, false, {}, false },
        { "other", { "-Foo", "bar" }, false, {}, false },
        { "updated then autostart", { "-Updated", "1234", "-AutoStart" }, true, { 1234 }, true },
        { "updated pid missing", { "-Updated", "999" }, false, { 999 }, true },
        { "updated without pid", { "-Updated", "-AutoStart" }, true, { 0 }, true },
        { "updated as the last parameter", { "-Updated" }, false, {}, false },
        { "pid only after updated", { "1234", "-Updated", "77" }, false, { 77 }, true },
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("Updater.exe", "old updater");
        FakeProcesses processes;
        processes.running = { 1234 };
        StartupOptions info(processes, dir.path());
        info.ParseCommandLine(c.parameters);
        EXPECT_EQ(info.AutoStart(), c.autoStart);
        EXPECT_EQ(processes.waitedFor, c.waitedFor);
        EXPECT_EQ(!dir.exists("Updater.exe"), c.updaterDeleted);
    }
}

} // namespace
