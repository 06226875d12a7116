#include "ui/MainWindow.h"

#include "frontend/ProgramContext.h"
#include "gui/GuiTestMain.h"
#include "support/FreePort.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "tunnel/SshConnection.h"
#include "ui/ConnectionPanel.h"
#include "ui/Fonts.h"
#include "ui/LoginDialog.h"
#include "ui/ServerListView.h"
#include "ui/ToolStrip.h"

#include <QAbstractItemView>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <csignal>

/** The window with its real parts, against the sandbox. */
class MainWindowSandboxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signsInConnectsAndDisconnects();
    void launchOpenVpnConnectsWithTheFilesTheExchangeWrote();
    void closingWhileAConnectAttemptHangsReturnsAtOnce();
    void cleanupTestCase();

private:
    std::unique_ptr<ProgramContext> openContext();
    /** The row of the list whose comment is this, or an invalid index. */
    static QModelIndex rowOf(ServerListView& list, const QString& comment);
    static void doubleClick(ServerListView& list, const QModelIndex& index);
    /** Whether this process has a TCP connection established to address. */
    static bool connectedTo(const QString& address);

    Sandbox& m_sandbox = Sandbox::Shared();
    TempDir m_home;
    TempDir m_data;
};

void MainWindowSandboxTest::initTestCase()
{
    // The system proxy it points at the local proxy is a file of its own, never this machine's.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    qputenv("GSETTINGS_BACKEND", "keyfile");
    QVERIFY(Fonts::Install());
    m_sandbox.Reset();
}

void MainWindowSandboxTest::cleanupTestCase()
{
    m_sandbox.Reset();
}

std::unique_ptr<ProgramContext> MainWindowSandboxTest::openContext()
{
    QCommandLineParser parser;
    ProgramContext::AddOptions(parser);
    parser.parse({ QStringLiteral("sarvelo"),
                   QStringLiteral("--data-dir"),
                   m_data.path(),
                   QStringLiteral("--deployment"),
                   m_sandbox.DeploymentFile() });
    auto context = std::make_unique<ProgramContext>();
    QString error;
    if (!context->Open(parser, &error)) {
        qWarning() << error;
        return nullptr;
    }
    context->LoadSettings();
    context->settings->askOnExit = false;
    // The local proxy and the tunnel on ports of their own, so that this test runs beside the programs
    // on the usual ones.
    context->localProxyPort = FreePort();
    context->settings->localPort = FreePort();
    return context;
}

QModelIndex MainWindowSandboxTest::rowOf(ServerListView& list, const QString& comment)
{
    QAbstractItemModel* model = list.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 3);
        if (index.data().toString() == comment) {
            return model->index(row, 1);
        }
    }
    return {};
}

void MainWindowSandboxTest::doubleClick(ServerListView& list, const QModelIndex& index)
{
    list.scrollTo(index);
    const QPoint centre = list.visualRect(index).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
}

bool MainWindowSandboxTest::connectedTo(const QString& address)
{
    QProcess ss;
    ss.start(QStringLiteral("ss"),
             { QStringLiteral("-Htnp"),
               QStringLiteral("state"),
               QStringLiteral("established"),
               QStringLiteral("dst"),
               address });
    ss.waitForFinished(30000);
    return ss.readAllStandardOutput().contains(
        QStringLiteral("pid=%1,").arg(QCoreApplication::applicationPid()).toLatin1());
}

void MainWindowSandboxTest::signsInConnectsAndDisconnects()
{
    auto context = openContext();
    QVERIFY(context);
    MainWindow window(*context);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // No account yet: the login dialog comes first, and checks with the service for real.
    LoginDialog* login = nullptr;
    QTRY_VERIFY((login = window.findChild<LoginDialog*>()) != nullptr);
    login->findChild<QLineEdit*>(QStringLiteral("username"))->setText(m_sandbox.Value(QStringLiteral("SANDBOX_USER")));
    login->findChild<QLineEdit*>(QStringLiteral("password"))
        ->setText(m_sandbox.Value(QStringLiteral("SANDBOX_PASSWORD")));
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);

    ServerListView& list = window.List();
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(list, QStringLiteral("Sandbox Frankfurt")).isValid(), 60000);
    QCOMPARE(context->settings->username, m_sandbox.Value(QStringLiteral("SANDBOX_USER")));
    doubleClick(list, rowOf(list, QStringLiteral("Sandbox Frankfurt")));
    QTRY_VERIFY_WITH_TIMEOUT(window.windowTitle().contains(QStringLiteral(" - Connected to: ")), 60000);
    QCOMPARE(window.windowTitle(), QStringLiteral("Sarvelo Vezedevu - Connected to: 127.0.0.1"));
    QCOMPARE(window.Panel().Heading(), QStringLiteral("Sarvelo Active"));
    QCOMPARE(window.Controller().CurrentServer().destIp, QStringLiteral("127.0.0.2"));

    QTest::mouseClick(&window.Tools().ConnectButton(), Qt::LeftButton);
    QCOMPARE(window.windowTitle(), QStringLiteral("Sarvelo Vezedevu - Disconnected"));
    QCOMPARE(window.Panel().Heading(), QStringLiteral("Sarvelo Inactive!"));
    window.close();
    QTRY_VERIFY(!window.isVisible());
    // As the program does when it ends: the account is there for the next start.
    QVERIFY(context->settings->Save());
}

void MainWindowSandboxTest::launchOpenVpnConnectsWithTheFilesTheExchangeWrote()
{
    auto context = openContext();
    QVERIFY(context);
    // In pkexec's place a shell, which records the process id and output of OpenVPN, then becomes it.
    TempDir elevated;
    const QString pidFile = elevated.file("openvpn.pid");
    const QString logFile = elevated.file("openvpn.log");
    context->openVpnElevation = { QStringLiteral("/bin/sh"),
                                  QStringLiteral("-c"),
                                  QStringLiteral("echo $$ > '%1'; exec \"$@\" > '%2' 2>&1").arg(pidFile, logFile),
                                  QStringLiteral("sh") };
    const auto log = [&] { return elevated.read("openvpn.log"); };
    struct StopOpenVpn {
        const TempDir& folder;
        ~StopOpenVpn()
        {
            const int pid = folder.read("openvpn.pid").trimmed().toInt();
            if (pid > 0 && kill(pid, SIGTERM) == 0) {
                WaitUntil([pid] { return kill(pid, 0) != 0; }, std::chrono::seconds(30));
            }
        }
    } stop { elevated };

    MainWindow window(*context);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The exchange writes the OpenVPN files before it fetches the list.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(window.List(), QStringLiteral("Sandbox Frankfurt")).isValid(), 60000);

    QPushButton* launch = nullptr;
    for (QPushButton* button : window.Tools().findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Launch OpenVPN")) {
            launch = button;
        }
    }
    QVERIFY(launch);
    QTest::mouseClick(launch, Qt::LeftButton);
    QMessageBox* warning = nullptr;
    QTRY_VERIFY((warning = window.findChild<QMessageBox*>()) != nullptr);
    QCOMPARE(warning->windowTitle(), QStringLiteral("Power-Users Warning"));
    warning->button(QMessageBox::Yes)->click();

    // The sandbox's own configuration, with its CA inline and the key files from keys/, handed to
    // the real OpenVPN, which completes its handshake with the sandbox's OpenVPN server.
    QTRY_VERIFY2_WITH_TIMEOUT(log().contains("Initialization Sequence Completed"), qPrintable(log()), 60000);
    for (const QMessageBox* box : window.findChildren<QMessageBox*>()) {
        QVERIFY2(!box->isVisible(), qPrintable(box->text()));
    }
    window.close();
}

void MainWindowSandboxTest::closingWhileAConnectAttemptHangsReturnsAtOnce()
{
    // A frozen server takes the connection and never answers: the attempt would wait for its time limit.
    QCOMPARE(QProcess::execute(Sandbox::Script(), { "freeze-server", m_sandbox.Dir(), "127.0.0.3" }), 0);
    struct Thaw {
        QString dir;
        ~Thaw() { QProcess::execute(Sandbox::Script(), { "thaw-server", dir, "127.0.0.3" }); }
    } thaw { m_sandbox.Dir() };
    auto context = openContext();
    QVERIFY(context);
    MainWindow window(*context);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ServerListView& list = window.List();
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(list, QStringLiteral("Sandbox Amsterdam")).isValid(), 60000);
    QVERIFY2(!window.findChild<LoginDialog*>(), "the account was stored");
    doubleClick(list, rowOf(list, QStringLiteral("Sandbox Amsterdam")));
    QCOMPARE(window.Panel().Heading(), QStringLiteral("Connecting..."));
    // The frozen server's kernel still takes the connection: then the attempt waits for its answer.
    QTRY_VERIFY_WITH_TIMEOUT(connectedTo(QStringLiteral("127.0.0.3")), 60000);

    QElapsedTimer closing;
    closing.start();
    window.close();
    const qint64 took = closing.elapsed();
    QVERIFY(!window.isVisible());
    // Before the attempt's own time limit would have ended it.
    QVERIFY2(took < TunnelLimits().connect.count(), qPrintable(QStringLiteral("closing took %1 ms").arg(took)));
    QVERIFY(!window.Controller().IsBusy());
}

SVO_GUI_TEST(MainWindowSandboxTest)
#include "MainWindowSandboxTest.moc"
