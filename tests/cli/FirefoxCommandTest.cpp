/*
 * Runs the client's firefox commands against a made-up home folder with Firefox profiles in it,
 * and checks the messages, the exit codes and the files. The main tool is a listing of the folder
 * tree taken before a command and compared afterwards: remove has to bring back the earlier state,
 * and a refused command has to change nothing. The tests cover a closed Firefox, a running one, an
 * extension removed from within Firefox, a second profile of a Snap package, and no Firefox at
 * all.
 */
#include "app/StringTable.h"
#include "support/CliRunner.h"
#include "support/FileTree.h"
#include "support/FirefoxFixture.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

/** sarvelo-cli as a portable copy beside the extension's package and host, on a user's Firefox folders. */
class FirefoxCommandTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The copy is what run() starts, so a failure here ends the test before a command is
        // tried.
        ASSERT_TRUE(QFile::copy(QStringLiteral(SVO_CLI), m_firefox.dir.file(QStringLiteral("bin/sarvelo-cli"))));
    }

    CliResult run(const QStringList& arguments) const
    {
        QProcess cli;
        m_cli.StartProgram(cli,
                           m_firefox.dir.file(QStringLiteral("bin/sarvelo-cli")),
                           arguments,
                           { { QStringLiteral("HOME"), m_firefox.Home() },
                             { QStringLiteral("XDG_CONFIG_HOME"), m_firefox.ConfigHome() },
                             // No Firefox to start after the install: the fixture's profile is no real one.
                             { QStringLiteral("PATH"), m_firefox.dir.file(QStringLiteral("bin")) } });
        cli.waitForFinished(60000);
        // An exit code has no meaning after a crash, so -1 stands in for it and can't be mistaken
        // for the 0, 1 or 2 that the tests expect.
        return { cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                 QString::fromUtf8(cli.readAllStandardOutput()),
                 QString::fromUtf8(cli.readAllStandardError()) };
    }

    // A listing to compare with a later one. Take it after the test's own preparations, or these
    // show up as differences.
    std::vector<std::string> tree() const
    {
        return FileTree(m_firefox.dir.path(), { QStringLiteral("config/sarvelo-vezedevu"), QStringLiteral("bin") });
    }

    FirefoxFixture m_firefox;
    CliRunner m_cli;
};

TEST_F(FirefoxCommandTest, InstallStatusAndRemove)
{
    const auto before = tree();
    CliResult status = run({ "firefox", "status" });
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains(QStringLiteral("profile: ") + m_firefox.Profile() + "\n"))
        << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("extension: not installed\n")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("firefox: not running\n")) << status.out.toStdString();

    const CliResult install = run({ "firefox", "install" });
    EXPECT_EQ(install.exitCode, 0) << install.err.toStdString();
    // install and remove report on standard error even when they succeed, while status prints to
    // standard output. Only the start is compared here, as more text may follow the message.
    EXPECT_TRUE(install.err.startsWith(Texts::ExtensionInstallationCaption + ": " + Texts::ExtensionInstalled))
        << install.err.toStdString();
    EXPECT_EQ(run({ "config", "get", "set_ff_proxy" }).out, QStringLiteral("1\n"));
    status = run({ "firefox", "status" });
    EXPECT_TRUE(status.out.contains("extension: installed\n")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("loads it at its next start")) << status.out.toStdString();
    // The folder in which Firefox looks up a user's native messaging hosts; without this manifest
    // the extension could not start its host.
    EXPECT_TRUE(QFile::exists(m_firefox.Home() + "/.mozilla/native-messaging-hosts/sarvelo_vezedevu.json"));

    // Installing twice is no error: the exit code stays 0 and the message says that the extension
    // is already there.
    const CliResult again = run({ "firefox", "install" });
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains(LoadString(StringId::ExtensionAlreadyInstalled))) << again.err.toStdString();

    const CliResult remove = run({ "firefox", "remove" });
    EXPECT_EQ(remove.exitCode, 0) << remove.err.toStdString();
    EXPECT_EQ(remove.err.trimmed(), Texts::ExtensionUninstallationCaption + ": " + Texts::ExtensionUninstalled);
    EXPECT_EQ(run({ "config", "get", "set_ff_proxy" }).out, QStringLiteral("0\n"));
    // Undoing the install means the whole tree, not just the extension's package.
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(run({ "firefox", "status" }).out.contains("extension: not installed\n"));
}

TEST_F(FirefoxCommandTest, WithFirefoxRunningNothingChanges)
{
    // This test's own process stands for Firefox: alive, and named by the profile's lock.
    ASSERT_TRUE(QFile::link(QStringLiteral("127.0.0.1:+%1").arg(QCoreApplication::applicationPid()),
                            m_firefox.Profile() + "/lock"));
    // Taken with the lock already in place, so the lock itself is no difference.
    const auto before = tree();
    const CliResult install = run({ "firefox", "install" });
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_EQ(install.err.trimmed(), Texts::ExtensionInstallErrorCaption + ": " + Texts::CloseFirefoxBeforeInstall);
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(run({ "firefox", "status" }).out.contains("firefox: running\n"));

    // Deletes the symbolic link itself; its target is just text with a process number, not a file.
    // With the lock gone the install can go through, and the new lock then lets remove meet a
    // running Firefox with the extension installed.
    QFile::remove(m_firefox.Profile() + "/lock");
    ASSERT_EQ(run({ "firefox", "install" }).exitCode, 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("127.0.0.1:+%1").arg(QCoreApplication::applicationPid()),
                            m_firefox.Profile() + "/lock"));
    const auto installed = tree();
    const CliResult remove = run({ "firefox", "remove" });
    EXPECT_EQ(remove.exitCode, 1);
    EXPECT_EQ(remove.err.trimmed(), Texts::ExtensionUninstallationCaption + ": " + Texts::CloseFirefoxBeforeUninstall);
    EXPECT_EQ(tree(), installed);
}

TEST_F(FirefoxCommandTest, RemovedInFirefoxIsGivenBackAndRemoveAllCleansEveryProfile)
{
    const auto before = tree();
    ASSERT_EQ(run({ "firefox", "install" }).exitCode, 0);
    // As Firefox's add-ons manager removes it: the package goes, our preferences stay.
    ASSERT_TRUE(QFile::remove(m_firefox.Profile() + "/extensions/firefox-extension@sarvelo-vezedevu.xpi"));
    // This status call does more than report: it notices the missing package and takes the
    // extension's preferences back out. The tree is therefore equal to the first listing without a
    // remove.
    const CliResult status = run({ "firefox", "status" });
    EXPECT_TRUE(status.out.contains("removed in Firefox")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("its preferences were given back")) << status.out.toStdString();
    EXPECT_FALSE(status.out.contains("refused")) << status.out.toStdString();
    EXPECT_EQ(tree(), before);

    // A second profile of another Firefox, a Snap one, with our extension too.
    const QString snapRoot = m_firefox.Home() + "/snap/firefox/common/.mozilla/firefox";
    // IsRelative=1 makes Path relative to the folder of profiles.ini, so the profile is
    // snap.default beside it.
    ASSERT_TRUE(m_firefox.dir.write("home/snap/firefox/common/.mozilla/firefox/profiles.ini",
                                    "[Profile0]\nName=default\nIsRelative=1\nPath=snap.default\nDefault=1\n"));
    // Type 0 is Firefox's "No proxy", the text that status is expected to show for this profile
    // further down.
    ASSERT_TRUE(m_firefox.dir.write("home/snap/firefox/common/.mozilla/firefox/snap.default/prefs.js",
                                    "user_pref(\"network.proxy.type\", 0);\n"));
    // Listed before the install and before the package is copied into the Snap profile, as this is
    // the state that remove --all has to restore.
    const auto withSnap = tree();
    ASSERT_EQ(run({ "firefox", "install" }).exitCode, 0);
    // QFile::copy doesn't create folders, so the first attempt fails when the profile has no
    // extensions folder; the second half then makes the folder and copies again.
    ASSERT_TRUE(QFile::copy(m_firefox.Files().package,
                            snapRoot + "/snap.default/extensions/firefox-extension@sarvelo-vezedevu.xpi")
                || (QDir().mkpath(snapRoot + "/snap.default/extensions")
                    && QFile::copy(m_firefox.Files().package,
                                   snapRoot + "/snap.default/extensions/firefox-extension@sarvelo-vezedevu.xpi")));
    const CliResult both = run({ "firefox", "status" });
    EXPECT_TRUE(both.out.contains("other profile: " + snapRoot + "/snap.default\n")) << both.out.toStdString();
    EXPECT_TRUE(both.out.contains("packaging: Snap")) << both.out.toStdString();
    // Each profile is reported with its own setting: the Snap one keeps the 0 from its prefs.js,
    // while the one that install worked on follows the system proxy.
    EXPECT_TRUE(both.out.contains("proxy setting: No proxy\n")) << both.out.toStdString();
    EXPECT_TRUE(both.out.contains("proxy setting: Use system proxy settings (follows the client"))
        << both.out.toStdString();

    const CliResult removeAll = run({ "firefox", "remove", "--all" });
    EXPECT_EQ(removeAll.exitCode, 0) << removeAll.err.toStdString();
    // The extensions folder came from the test's own preparation after withSnap was listed, so the
    // test takes it away itself before comparing.
    QDir(snapRoot + "/snap.default/extensions").removeRecursively();
    EXPECT_EQ(tree(), withSnap);
}

TEST_F(FirefoxCommandTest, WithoutFirefoxOrWithWrongWordsItSaysSo)
{
    // No action, an unknown action, and a known one with a word too many. The extra word is
    // refused, not ignored, and all three get the same usage line.
    const std::vector<std::pair<QStringList, int>> usage { { { "firefox" }, 2 },
                                                           { { "firefox", "toggle" }, 2 },
                                                           { { "firefox", "install", "now" }, 2 } };
    for (const auto& [arguments, exitCode] : usage) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliResult result = run(arguments);
        EXPECT_EQ(result.exitCode, exitCode);
        EXPECT_TRUE(result.err.contains("Usage: firefox install|remove [--all]|status")) << result.err.toStdString();
    }
    // Takes Firefox's folder away, so the commands from here on find no profile.
    QDir(m_firefox.ConfigFolder()).removeRecursively();
    const CliResult install = run({ "firefox", "install" });
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_EQ(install.err.trimmed(),
              LoadString(StringId::ExtensionInstallErrorCaption) + ": "
                  + LoadString(StringId::FirefoxNotFoundForExtension));
    const CliResult status = run({ "firefox", "status" });
    // Having no Firefox is an ordinary answer for status, which returns 0, but a failure for
    // install, which returns 1.
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains("profile: none\n")) << status.out.toStdString();
}

} // namespace
