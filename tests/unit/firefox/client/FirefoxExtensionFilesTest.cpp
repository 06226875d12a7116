/*
 * Checks where FirefoxExtensionFiles::Locate looks for the extension's package and host program:
 * first in the folder it is given, then where an installation keeps them.
 */
#include "firefox/client/FirefoxExtensionFiles.h"

#include "support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(FirefoxExtensionFilesTest, BesideTheProgramComesFirst)
{
    TempDir dir;
    ASSERT_TRUE(dir.write("bin/sarvelo-firefox.xpi", "zip"));
    ASSERT_TRUE(dir.write("bin/sarvelo-firefox-host", "#!/bin/sh\n"));
    const FirefoxExtensionFiles files = FirefoxExtensionFiles::Locate(dir.file("bin"));
    EXPECT_EQ(files.package, dir.file("bin/sarvelo-firefox.xpi"));
    EXPECT_EQ(files.hostProgram, dir.file("bin/sarvelo-firefox-host"));
}

TEST(FirefoxExtensionFilesTest, ElseWhereAnInstalledCopyKeepsThem)
{
    TempDir dir;
    const FirefoxExtensionFiles files = FirefoxExtensionFiles::Locate(dir.path());
    const QString installedPackage = FirefoxExtensionFiles::InstalledPackageFolder() + "/sarvelo-firefox.xpi";
    // The installed folder is a fixed place on the machine, outside the temporary folder, so the
    // test must hold whether or not a copy is installed there. A package that isn't found gives an
    // empty path.
    EXPECT_EQ(files.package, QFileInfo(installedPackage).isFile() ? installedPackage : QString());
    EXPECT_TRUE(FirefoxExtensionFiles::InstalledPackageFolder().endsWith("/share/sarvelo"));
    // Off the search path: Firefox starts it, people never do.
    EXPECT_TRUE(files.hostProgram.isEmpty() || files.hostProgram.endsWith("/libexec/sarvelo/sarvelo-firefox-host"))
        << files.hostProgram.toStdString();
}

} // namespace
