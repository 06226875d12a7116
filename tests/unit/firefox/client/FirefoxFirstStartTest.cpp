/*
 * Runs a shell script in Firefox's place and checks what a first start reports about the
 * extension. Each row of the table gets a fresh profile and a program path for Run; the result
 * handed to the callback and the state left in the profile must both match the expected value. The
 * rows cover a program that writes the listener down, one that never does and one that does not
 * exist.
 */
#include "firefox/client/FirefoxFirstStart.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

// Far above what it takes: the stand-ins end at once when told.
constexpr std::chrono::milliseconds EventLimit = 30s;

/** A stand-in for Firefox: runs until it is ended, and may write down the listener first. */
QString standIn(const TempDir& dir, bool recordsTheListener)
{
    // The loop keeps the value that follows --profile, wherever the pair stands among the
    // arguments. With exec, sleep takes over the shell's process, so ending that process leaves no
    // child sleeping on.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "while [ $# -gt 1 ]; do [ \"$1\" = --profile ] && profile=$2; shift; done\n")
                           + (recordsTheListener ? QStringLiteral("printf 'mozLz40 proxy onRequest' "
                                                                  ">\"$profile/addonStartup.json.lz4\"\n")
                                                 : QString())
                           + QStringLiteral("exec sleep 600\n");
    dir.write(QStringLiteral("firefox"), script.toUtf8());
    // Without the owner's execute bit the script could not be started, and the rows with a program
    // would test a failed start instead.
    QFile::setPermissions(dir.file(QStringLiteral("firefox")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir.file(QStringLiteral("firefox"));
}

struct StartCase {
    const char* name;
    bool programThere;
    bool recordsTheListener;
    bool expected;
};

class FirefoxFirstStartTest : public testing::TestWithParam<StartCase>
{
};

TEST_P(FirefoxFirstStartTest, EndsFirefoxAndTellsWhetherItTookTheExtensionIn)
{
    TempDir dir;
    dir.write(QStringLiteral("profile/prefs.js"), "");
    const QString program =
        GetParam().programThere ? standIn(dir, GetParam().recordsTheListener) : dir.file(QStringLiteral("no-firefox"));
    // Stays empty until the callback has run, which keeps a missing answer apart from a false one;
    // the assertion below stops the test before an empty value is read.
    std::optional<bool> recorded;
    // A time limit that only the stand-in that never records waits out.
    FirefoxFirstStart::Run(
        program, dir.file(QStringLiteral("profile")), [&](bool r) { recorded = r; }, 1s);
    ASSERT_TRUE(WaitUntil([&] { return recorded.has_value(); }, EventLimit));
    EXPECT_EQ(*recorded, GetParam().expected);
    EXPECT_EQ(FirefoxFirstStart::ListenerRecorded(dir.file(QStringLiteral("profile"))), GetParam().expected);
}

// The names become part of the test names, so they must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(Starts,
                         FirefoxFirstStartTest,
                         testing::Values(StartCase { "takesItIn", true, true, true },
                                         StartCase { "neverWritesItDown", true, false, false },
                                         StartCase { "noProgram", false, false, false }),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
