/*
 * Checks the desktop entries that DesktopEntry writes for autostart, from the quoting of a command
 * line to the way GLib judges the finished file. ExecLine has to decide where the program's path
 * ends before it can quote it, and ReadCommand has to undo what WriteAutostart escaped.
 */
#include "platform/linux/DesktopEntry.h"

#include "support/TempDir.h"

#include <QFile>

// GIO has members named like the Qt keywords.
#undef signals
#include <gio/gdesktopappinfo.h>

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntryTest, ExecLineFindsTheExecutableLikeWindowsAndQuotesIt)
{
    TempDir dir;
    // The file must exist, because the path contains a space: only the disk tells whether "my"
    // ends the program or belongs to a longer path.
    dir.write("my programs/svo/sarvelo", "#!/bin/sh\n");
    const QString spaced = dir.file("my programs/svo/sarvelo");

    EXPECT_EQ(DesktopEntry::ExecLine(QStringLiteral("/usr/bin/sarvelo -AutoStart")),
              QStringLiteral("/usr/bin/sarvelo -AutoStart"));
    EXPECT_EQ(DesktopEntry::ExecLine(spaced + QStringLiteral(" -AutoStart")),
              QLatin1Char('"') + spaced + QStringLiteral("\" -AutoStart"));
    // In an Exec value a percent sign opens a field code, so a literal one is doubled: 100%
    // becomes 100%%.
    EXPECT_EQ(DesktopEntry::ExecLine(QStringLiteral("/opt/100%/x -AutoStart")),
              QStringLiteral("/opt/100%%/x -AutoStart"));
    // A dollar sign is reserved there: the path has to be quoted and the sign given a backslash
    // inside the quotes.
    EXPECT_EQ(DesktopEntry::ExecLine(QStringLiteral("/opt/a$b/x")), QStringLiteral("\"/opt/a\\$b/x\""));
}

TEST(DesktopEntryTest, OurOwnPathIsTheProgramWholeEvenWhereAShorterPrefixIsAFile)
{
    TempDir dir;
    // This file is what a search from the shortest prefix would find first, leaving "Apps/sarvelo"
    // as an argument. Passing the program's own path as second argument settles it.
    dir.write("x/My", "not the program");
    dir.write("x/My Apps/sarvelo", "#!/bin/sh\n");
    const QString program = dir.file("x/My Apps/sarvelo");
    EXPECT_EQ(DesktopEntry::ExecLine(program + QStringLiteral(" -AutoStart"), program),
              QLatin1Char('"') + program + QStringLiteral("\" -AutoStart"));
    EXPECT_EQ(DesktopEntry::ExecLine(program, program), QLatin1Char('"') + program + QLatin1Char('"'));
}

TEST(DesktopEntryTest, TheCommandReadsBackExactly)
{
    TempDir dir;
    // The string holds a single backslash, which must survive escaping on the way out and
    // unescaping on the way back.
    const QString command = QStringLiteral("/opt/back\\slash/x -AutoStart");
    ASSERT_TRUE(DesktopEntry::WriteAutostart(dir.file("a.desktop"), QStringLiteral("Sarvelo"), command));
    EXPECT_EQ(DesktopEntry::ReadCommand(dir.file("a.desktop")), command);
    EXPECT_FALSE(DesktopEntry::ReadCommand(dir.file("missing.desktop")));

    dir.write("foreign.desktop", "[Desktop Entry]\nExec=/usr/bin/other --flag\n");
    EXPECT_EQ(DesktopEntry::ReadCommand(dir.file("foreign.desktop")), QStringLiteral("/usr/bin/other --flag"));
}

TEST(DesktopEntryTest, TheAutostartEntryStartsNothingOnceTheProgramIsRemoved)
{
    TempDir dir;
    ASSERT_TRUE(dir.write("my programs/sarvelo", "#!/bin/sh\n"));
    const QString program = dir.file("my programs/sarvelo");
    // GLib accepts only an executable file for TryExec, so without this bit the entry would be
    // skipped even before the removal.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    const QString entry = dir.file("autostart/sarvelo.desktop");
    ASSERT_TRUE(
        DesktopEntry::WriteAutostart(entry, QStringLiteral("Sarvelo"), program + QStringLiteral(" -AutoStart")));
    // Read as the desktop's session reads its autostart folder: GLib skips an entry whose TryExec is missing.
    const auto startable = [&] {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(entry).constData());
        if (info != nullptr) {
            g_object_unref(info);
        }
        // After the unref only the pointer is compared with null; the object itself is not touched
        // again.
        return info != nullptr;
    };
    EXPECT_TRUE(startable());
    // Only the program goes. The entry stays on disk, so the change in the answer comes from its
    // TryExec.
    ASSERT_TRUE(QFile::remove(program));
    EXPECT_FALSE(startable());
}

} // namespace
