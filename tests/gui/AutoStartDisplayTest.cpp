#include "gui/GuiTestMain.h"
#include "support/CliRunner.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>

/**
 * The window program started with the system (-AutoStart) while its window lives in the tray:
 * under a real X server with a real tray, it starts with no window shown, and a second start
 * brings the window back.
 */
class AutoStartDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsInTheTrayAndASecondStartShowsTheWindow();
    void cleanupTestCase();

private:
    void startWindowProgram(QProcess& program, const QStringList& arguments) const;
    static bool windowShown();

    CliRunner m_cli;
    TempDir m_runtime;
    QProcess m_trayer;
    QTcpServer m_silentService;
};

void AutoStartDisplayTest::initTestCase()
{
    m_trayer.start(QStringLiteral("trayer"), { QStringLiteral("--edge"), QStringLiteral("top") });
    QVERIFY2(m_trayer.waitForStarted(), "trayer is missing: scripts/setup installs it");
    // A service that takes the connection and never answers: the program waits, showing no message.
    QVERIFY(m_silentService.listen(QHostAddress::LocalHost));
    QVERIFY(m_cli.Data().write(QStringLiteral("deployment.ini"),
                               "[service]\nbase_url = https://127.0.0.1:"
                                   + QByteArray::number(m_silentService.serverPort()) + "/svo/\naccess_key = k\n"));
    for (const auto& [key, value] :
         { std::pair { "username", "user" }, { "password", "pass" }, { "hide_to_tray", "1" } }) {
        const CliResult set = m_cli.Run({ "config", "set", key, value });
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    }
}

void AutoStartDisplayTest::startWindowProgram(QProcess& program, const QStringList& arguments) const
{
    m_cli.StartProgram(program,
                       QStringLiteral(SVO_GUI),
                       QStringList { "--deployment", m_cli.Data().file(QStringLiteral("deployment.ini")) } + arguments,
                       { { "XDG_RUNTIME_DIR", m_runtime.path() } });
}

bool AutoStartDisplayTest::windowShown()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 { QStringLiteral("search"),
                   QStringLiteral("--onlyvisible"),
                   QStringLiteral("--name"),
                   QStringLiteral("^Sarvelo Vezedevu") });
    search.waitForFinished(10000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

void AutoStartDisplayTest::startsInTheTrayAndASecondStartShowsTheWindow()
{
    QProcess first;
    startWindowProgram(first, { QStringLiteral("-AutoStart") });
    // It asks the service only once its window is shown or kept in the tray.
    QVERIFY2(m_silentService.waitForNewConnection(60000), "the program never came up");
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY2(!windowShown(), "started in the tray");

    QProcess second;
    startWindowProgram(second, {});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 60000);

    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
}

void AutoStartDisplayTest::cleanupTestCase()
{
    m_trayer.terminate();
    m_trayer.waitForFinished(5000);
}

SVO_GUI_TEST_GUILESS(AutoStartDisplayTest)
#include "AutoStartDisplayTest.moc"
