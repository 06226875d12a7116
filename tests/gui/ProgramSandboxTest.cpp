/*
 * Starts the built programs as separate processes and checks how they deal with the desktop's
 * proxy settings and with each other. The sandbox is reset and the account logged in once; then
 * the command-line client is killed while connected, and the window program has to restore the
 * proxy the user had before. A second start of the window program must end by itself while the
 * first one runs on.
 */
#include "gui/GuiTestMain.h"
#include "support/CliRunner.h"
#include "support/Sandbox.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

/** The window program itself, as a user starts it, against the sandbox. */
class ProgramSandboxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aCrashIsMendedFirstAndASecondStartOnlyCallsTheFirst();

private:
    /** Starts the window program on the runner's folders and the one runtime folder of this user. */
    void startWindowProgram(const CliRunner& runner, QProcess& program) const;

    Sandbox& m_sandbox = Sandbox::Shared();
    CliRunner m_cli;
    // Handed to both starts as XDG_RUNTIME_DIR. The two runners have different data folders, so
    // this shared folder is what the second start has in common with the first.
    TempDir m_runtime;
};

void ProgramSandboxTest::initTestCase()
{
    m_sandbox.Reset();
    const CliResult login = m_cli.Run(m_sandbox.LoginArguments());
    QVERIFY2(login.exitCode == 0, qPrintable(login.err));
    // The user's own proxy, before the client ever ran.
    m_cli.Gsettings({ "set", "org.gnome.system.proxy", "mode", "manual" });
    m_cli.Gsettings({ "set", "org.gnome.system.proxy.http", "host", "10.9.8.7" });
    m_cli.Gsettings({ "set", "org.gnome.system.proxy.http", "port", "3128" });
}

void ProgramSandboxTest::startWindowProgram(const CliRunner& runner, QProcess& program) const
{
    runner.StartProgram(program,
                        QStringLiteral(SVO_GUI),
                        { "--deployment", m_sandbox.DeploymentFile() },
                        { { "QT_QPA_PLATFORM", "offscreen" }, { "XDG_RUNTIME_DIR", m_runtime.path() } });
}

void ProgramSandboxTest::aCrashIsMendedFirstAndASecondStartOnlyCallsTheFirst()
{
    const QString before = m_cli.SystemProxy();
    QCOMPARE(before, QStringLiteral("'manual' '10.9.8.7':3128"));
    QProcess crashed;
    m_cli.Start(crashed, { "--deployment", m_sandbox.DeploymentFile(), "run", "--rule", "nearest" });
    QString output;
    QVERIFY2(CliRunner::WaitForOutput(crashed, QStringLiteral("Connected to:"), output), qPrintable(output));
    // The client has now put its own address in place of the user's proxy. SIGKILL cannot be
    // caught, so the killed process has no chance to put the old value back.
    QTRY_COMPARE_WITH_TIMEOUT(m_cli.SystemProxy(), QStringLiteral("'manual' '127.0.0.1':8318"), 30000);
    ::kill(static_cast<pid_t>(crashed.processId()), SIGKILL);
    QVERIFY(crashed.waitForFinished(30000));

    QProcess first;
    startWindowProgram(m_cli, first);
    QTRY_COMPARE_WITH_TIMEOUT(m_cli.SystemProxy(), before, 30000);
    const QString logName = QStringLiteral("SarveloLog.txt");
    // The first program does write its log under this name, which gives the check for a missing
    // log after the second start its meaning.
    QTRY_VERIFY_WITH_TIMEOUT(m_cli.Data().exists(logName), 30000);

    // Another data folder, so that anything the second start opened would show there.
    const CliRunner another;
    QProcess second;
    startWindowProgram(another, second);
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!another.Data().exists(logName), "a second start writes no log");
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(30000));
}

SVO_GUI_TEST_GUILESS(ProgramSandboxTest)
#include "ProgramSandboxTest.moc"
