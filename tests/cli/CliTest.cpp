/*
 * Drives the command-line client through whole commands and judges it by exit code, printed text
 * and the files left in two folders, one for data and one for configuration. Commands within a
 * test share those folders, so what one call stores the next reads back, and the order of the
 * calls matters. Settings are also read and written as raw bytes, which ties the tests to the
 * exact layout of settings.ini. One test goes further and starts the program with windows from the
 * autostart entry the client has written.
 */
#include "app/SecretScrambler.h"

#include "support/CliRunner.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

class CliTest : public testing::Test
{
protected:
    CliResult run(const QStringList& arguments) { return m_cli.Run(arguments); }

    // Has to stay above the two references: members are initialised in the order of their
    // declaration, and both references are taken from this object.
    CliRunner m_cli;
    const TempDir& m_data = m_cli.Data();
    const TempDir& m_config = m_cli.Config();
};

TEST_F(CliTest, ConfigSetWritesTheSettingsFileAndGetReadsIt)
{
    ASSERT_EQ(run({ "config", "set", "username", "Jürgen" }).exitCode, 0);
    const QByteArray file = m_data.read("settings.ini");
    EXPECT_TRUE(file.startsWith("\xEF\xBB\xBF[main]\r\n"));
    const qsizetype main = file.indexOf("[main]"), last = file.indexOf("[last_proxy]"), user = file.indexOf("[user]"),
                    internal = file.indexOf("[internal_proxy]");
    // indexOf gives -1 for a missing section, so the chain fails for an absent [last_proxy],
    // [user] or [internal_proxy] as well as for a wrong order. The check of the file's start
    // already covers [main].
    EXPECT_TRUE(main < last && last < user && user < internal);
    EXPECT_TRUE(file.contains("\r\nlocal_port = 8080\r\n"));
    // replace() changes the array it is called on, hence the copy. Once the CRLF pairs are gone, a
    // line feed that remains had no carriage return.
    EXPECT_FALSE(QByteArray(file).replace("\r\n", "").contains('\n'));

    const QByteArray original = m_data.read("settings.ini");
    // 11 is the length of "username = ", so start is the first byte of the value, which runs to
    // the next CRLF.
    const qsizetype start = original.indexOf("username = ") + 11;
    const QByteArray stored = original.mid(start, original.indexOf("\r\n", start) - start);
    EXPECT_FALSE(stored.contains('='));
    EXPECT_FALSE(stored.contains("J\xC3\xBCrgen"));
    EXPECT_EQ(SecretScrambler().Unscramble(QString::fromUtf8(stored)), QStringLiteral("Jürgen"));

    const CliResult get = run({ "config", "get", "username" });
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, QStringLiteral("Jürgen\n"));
    EXPECT_TRUE(m_data.exists("SarveloLog.txt"));
}

TEST_F(CliTest, RefusedValuesLeaveTheFileAlone)
{
    // Hexadecimal is accepted as input and shown as decimal: 0x1F91 is 4096 + 3840 + 144 + 1 =
    // 8081.
    ASSERT_EQ(run({ "config", "set", "local_port", "0x1F91" }).exitCode, 0);
    EXPECT_EQ(run({ "config", "get", "local_port" }).out, QStringLiteral("8081\n"));
    const QByteArray before = m_data.read("settings.ini");

    const std::vector<QStringList> refused {
        { "config", "set", "no_such_key", "1" },  { "config", "set", "local_port", "9000a" },
        { "config", "set", "proxy_mode", "yes" }, { "config", "get", "no_such_key" },
        { "config", "set", "local_port" },
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliResult result = run(arguments);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_FALSE(result.err.isEmpty());
        // Compared after each command, so that a write is reported under the command that made it.
        EXPECT_EQ(m_data.read("settings.ini"), before);
    }
    EXPECT_TRUE(run({ "config", "get", "nope" }).err.contains(QStringLiteral("local_port")))
        << "the error lists the settings";
}

TEST_F(CliTest, HexadecimalAndBrokenNumbersInTheFile)
{
    // Written directly, because config set refuses 9000a. The same broken text reads as 0 for
    // switch_timer and as 8080 for local_port, so the fallback depends on the setting.
    m_data.write("settings.ini", "[main]\r\nlocal_port = 0x1F90\r\nswitch_timer = 9000a\r\n");
    EXPECT_EQ(run({ "config", "get", "local_port" }).out, QStringLiteral("8080\n"));
    EXPECT_EQ(run({ "config", "get", "switch_timer" }).out, QStringLiteral("0\n"));
    m_data.write("settings.ini", "[main]\r\nlocal_port = 9000a\r\n");
    EXPECT_EQ(run({ "config", "get", "local_port" }).out, QStringLiteral("8080\n"));
}

TEST_F(CliTest, AutorunCreatesAndRemovesTheAutostartEntry)
{
    EXPECT_EQ(run({ "autorun", "status" }).out, QStringLiteral("off\n"));
    ASSERT_EQ(run({ "autorun", "on" }).exitCode, 0);
    const QString entry = QString::fromUtf8(m_config.read("autostart/Sarvelo.desktop"));
    // The program with windows, which takes the option.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + QStringLiteral(SVO_GUI) + QStringLiteral(" -AutoStart\n")))
        << entry.toStdString();
    EXPECT_EQ(run({ "config", "get", "auto_run" }).out, QStringLiteral("1\n"));
    EXPECT_TRUE(run({ "autorun", "status" }).out.startsWith(QStringLiteral("on: ")));

    ASSERT_EQ(run({ "autorun", "off" }).exitCode, 0);
    EXPECT_FALSE(m_config.exists("autostart/Sarvelo.desktop"));
    EXPECT_EQ(run({ "config", "get", "auto_run" }).out, QStringLiteral("0\n"));
    EXPECT_NE(run({ "autorun", "off" }).exitCode, 0) << "nothing left to remove";
    EXPECT_NE(run({ "autorun", "maybe" }).exitCode, 0);
}

TEST_F(CliTest, TheAutostartCommandStartsTheProgramWithWindows)
{
    ASSERT_EQ(run({ "autorun", "on" }).exitCode, 0);
    const QString entry = QString::fromUtf8(m_config.read("autostart/Sarvelo.desktop"));
    // Takes what follows the first line start with Exec= and cuts it at the line's end, leaving
    // the program and its arguments.
    const QString exec = entry.section(QStringLiteral("\nExec="), 1).section(QLatin1Char('\n'), 0, 0);
    QStringList command = QProcess::splitCommand(exec);
    ASSERT_FALSE(command.isEmpty()) << entry.toStdString();
    const QString program = command.takeFirst();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_config.path());
    environment.insert(QStringLiteral("HOME"), m_config.path());
    // Keeps GSettings in a file below XDG_CONFIG_HOME, which is the test's folder, instead of the
    // desktop user's own database.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    QProcess started;
    started.setProcessEnvironment(environment);
    started.start(program, command << QStringLiteral("--data-dir") << m_data.path());
    ASSERT_TRUE(started.waitForStarted());
    // Running into the timeout is the success here: false means the process was still alive after
    // two seconds.
    EXPECT_FALSE(started.waitForFinished(2000)) << "the window stays: " << started.readAllStandardError().toStdString();

    // A second start finds it running and ends at once.
    QProcess second;
    second.setProcessEnvironment(environment);
    // The << above appended to command itself, so this start has the same -AutoStart and
    // --data-dir arguments as the first.
    second.start(program, command);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    started.kill();
    started.waitForFinished();
}

TEST_F(CliTest, VersionHelpAndUsage)
{
    const CliResult version = run({ "--version" });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Sarvelo Vezedevu Version ")));
    const CliResult help = run({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--data-dir")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("config set KEY VALUE")));
    // 2 stands for a command line that makes no sense, 1 for a sensible one that could not be
    // carried out, such as the deployment file below.
    EXPECT_EQ(run({ "no-such-command" }).exitCode, 2);
    EXPECT_EQ(run({}).exitCode, 2);
    const CliResult missingDeployment =
        run({ "--deployment", m_data.file("missing.ini"), "config", "get", "username" });
    EXPECT_EQ(missingDeployment.exitCode, 1);
    EXPECT_TRUE(missingDeployment.err.contains(QStringLiteral("missing.ini")));
}

} // namespace
