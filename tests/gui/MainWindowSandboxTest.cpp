#include "ui/MainWindow.h"

#include "frontend/ProgramContext.h"
#include "gui/GuiTestMain.h"
#include "support/FreePort.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "tunnel/SshConnection.h"
#include "ui/ConnectionPanel.h"
#include "ui/Fonts.h"
#include "ui/LoginDialog.h"
#include "ui/ServerListView.h"
#include "ui/ToolStrip.h"

#include <QAbstractItemView>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

/** The window with its real parts, against the sandbox. */
class MainWindowSandboxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signsInConnectsAndDisconnects();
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
