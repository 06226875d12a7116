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
        ASSERT_TRUE(QFile::copy(QStringLiteral(SVO_CLI), m_firefox.dir.file(QStringLiteral("bin/sarvelo-cli"))));
    }

    CliResult run(const QStringList& arguments) const
    {
        QProcess cli;
        m_cli.StartProgram(cli,
                           m_firefox.dir.file(QStringLiteral("bin/sarvelo-cli")),
                           arguments,
                           { { QStringLiteral("HOME"), m_firefox.Home() },
                             { QStringLiteral("XDG_CONFIG_HOME"), m_firefox.ConfigHome() } });
        cli.waitForFinished(60000);
        return { cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                 QString::fromUtf8(cli.readAllStandardOutput()),
                 QString::fromUtf8(cli.readAllStandardError()) };
    }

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
    EXPECT_EQ(install.err.trimmed(), Texts::ExtensionInstallationCaption + ": " + Texts::ExtensionInstalled.trimmed());
    EXPECT_EQ(run({ "config", "get", "set_ff_proxy" }).out, QStringLiteral("1\n"));
    status = run({ "firefox", "status" });
    EXPECT_TRUE(status.out.contains("extension: installed\n")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("loads it at its next start")) << status.out.toStdString();
    EXPECT_TRUE(QFile::exists(m_firefox.Home() + "/.mozilla/native-messaging-hosts/sarvelo_vezedevu.json"));

    const CliResult again = run({ "firefox", "install" });
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains(LoadString(StringId::ExtensionAlreadyInstalled))) << again.err.toStdString();

    const CliResult remove = run({ "firefox", "remove" });
    EXPECT_EQ(remove.exitCode, 0) << remove.err.toStdString();
    EXPECT_EQ(remove.err.trimmed(), Texts::ExtensionUninstallationCaption + ": " + Texts::ExtensionUninstalled);
    EXPECT_EQ(run({ "config", "get", "set_ff_proxy" }).out, QStringLiteral("0\n"));
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(run({ "firefox", "status" }).out.contains("extension: not installed\n"));
}

TEST_F(FirefoxCommandTest, WithFirefoxRunningNothingChanges)
{
    // This test's own process stands for Firefox: alive, and named by the profile's lock.
    ASSERT_TRUE(QFile::link(QStringLiteral("127.0.0.1:+%1").arg(QCoreApplication::applicationPid()),
                            m_firefox.Profile() + "/lock"));
    const auto before = tree();
    const CliResult install = run({ "firefox", "install" });
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_EQ(install.err.trimmed(), Texts::ExtensionInstallErrorCaption + ": " + Texts::CloseFirefoxBeforeInstall);
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(run({ "firefox", "status" }).out.contains("firefox: running\n"));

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

TEST_F(FirefoxCommandTest, WithoutFirefoxOrWithWrongWordsItSaysSo)
{
    const std::vector<std::pair<QStringList, int>> usage { { { "firefox" }, 2 },
                                                           { { "firefox", "toggle" }, 2 },
                                                           { { "firefox", "install", "now" }, 2 } };
    for (const auto& [arguments, exitCode] : usage) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliResult result = run(arguments);
        EXPECT_EQ(result.exitCode, exitCode);
        EXPECT_TRUE(result.err.contains("Usage: firefox install|remove|status")) << result.err.toStdString();
    }
    QDir(m_firefox.ConfigFolder()).removeRecursively();
    const CliResult install = run({ "firefox", "install" });
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_EQ(install.err.trimmed(),
              LoadString(StringId::ExtensionInstallErrorCaption) + ": "
                  + LoadString(StringId::FirefoxNotFoundForExtension));
    const CliResult status = run({ "firefox", "status" });
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains("profile: none\n")) << status.out.toStdString();
}

} // namespace
