/*
 * Follows one main window and its tray icon through a whole run: no tray, a tray that appears,
 * connection changes, menu commands, hiding, a tray restart and exit. Qt Test runs the slots in
 * the order they are declared, and they depend on it: the first test makes the window that the
 * later ones share, the second starts the tray, and each leaves the state the next begins with.
 * State that changes through the event loop or another process is polled with the QTRY macros,
 * while direct effects are compared at once.
 */
#include "ui/SystemTray.h"

#include "gui/GuiTestMain.h"
#include "gui/MainWindowHarness.h"
#include "gui/Screenshots.h"
#include "support/OpenWindows.h"
#include "ui/Fonts.h"
#include "ui/MinimizeDialog.h"

#include <QAction>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>

/**
 * The tray under a real X server with a real XEmbed tray (trayer), started and ended by the tests:
 * first there is none, then one appears, then its host restarts.
 */
class TrayDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutATrayTheWindowMinimisesAsUsualAndTheLogSaysSo();
    void theIconAppearsWithTheTrayAndFollowsTheConnection();
    void theMenusCommandsWorkByTheControllersRules();
    void minimisingAsksOnceAndYesHidesTheWindowToTheTray();
    void theHotKeyAndTheMenusHideToggleWindowAndIcon();
    void anIconComesBackWhenTheTrayHostRestarts();
    void exitClosesTheProgram();
    void cleanupTestCase();

private:
    void startTray();
    void stopTray();
    static QAction* action(SystemTray& tray, const QString& text);
    /** The tray's picture: the padlock's body colour. */
    static QRgb bodyColour(SystemTray& tray);

    // Null while the tests have no tray running.
    std::unique_ptr<QProcess> m_trayer;
    // Made by the first test, not by initTestCase, and kept until cleanup, so settings and
    // connection state carry over from test to test.
    std::unique_ptr<MainWindowHarness> m_harness;
};

void TrayDisplayTest::initTestCase()
{
    QVERIFY(Fonts::Install());
    // A failure here makes Qt Test skip every test, so a desktop that already has a tray stops the
    // run before the first test can mislead.
    QVERIFY2(!SystemTray::Available(), "the test starts without a tray");
}

void TrayDisplayTest::startTray()
{
    m_trayer = std::make_unique<QProcess>();
    m_trayer->start(QStringLiteral("trayer"), { QStringLiteral("--edge"), QStringLiteral("top") });
    QVERIFY2(m_trayer->waitForStarted(), "trayer is missing: scripts/setup installs it");
    // A started process has not yet claimed the tray's place on the X server, so this waits for
    // the tray itself, up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(SystemTray::Available(), 10000);
}

void TrayDisplayTest::stopTray()
{
    if (m_trayer) {
        m_trayer->terminate();
        m_trayer->waitForFinished(5000);
        // If the process outlives the 5 seconds, QProcess's destructor kills it. The null pointer
        // left behind makes a second call do nothing.
        m_trayer.reset();
    }
}

// Finds a top-level item by its exact text, shortcut hint included, and gives null if none
// matches. Callers use the result unchecked, so a renamed item must be renamed here too.
QAction* TrayDisplayTest::action(SystemTray& tray, const QString& text)
{
    for (QAction* item : tray.Menu().actions()) {
        if (item->text() == text) {
            return item;
        }
    }
    return nullptr;
}

QRgb TrayDisplayTest::bodyColour(SystemTray& tray)
{
    // The point lies a quarter across and three quarters down the 32 by 32 picture, inside the
    // padlock's body. The tests expect grey when disconnected, green when encrypted and orange
    // with encryption off.
    return tray.Icon().icon().pixmap(32, 32).toImage().pixel(8, 24);
}

void TrayDisplayTest::withoutATrayTheWindowMinimisesAsUsualAndTheLogSaysSo()
{
    // Must come before any tray is started: the log line checked next is written while the window
    // is being made.
    m_harness = std::make_unique<MainWindowHarness>();
    QVERIFY(m_harness->LogText().contains(QStringLiteral("No notification area (system tray) exists")));
    m_harness->showWithList();
    MainWindow& window = *m_harness->window;
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    // The next checks are for things that must not happen, so a late hide or question gets time to
    // show itself first.
    QTest::qWait(200);
    QVERIFY2(window.isVisible(), "a normal minimised window, not hidden to a tray that is not there");
    QVERIFY(!window.findChild<MinimizeDialog*>());
    // The question is still to be asked; the later minimising test relies on that.
    QVERIFY(m_harness->Settings().askMinimize);
    window.ComeForward();
    QTRY_VERIFY(!window.isMinimized());
}

void TrayDisplayTest::theIconAppearsWithTheTrayAndFollowsTheConnection()
{
    SystemTray& tray = m_harness->window->Tray();
    // An icon has no place on the screen until a tray takes it in, so an empty geometry means not
    // shown and a filled one means embedded.
    QVERIFY(tray.Icon().geometry().isEmpty());
    startTray();
    QTRY_VERIFY_WITH_TIMEOUT(!tray.Icon().geometry().isEmpty(), 10000);
    QCOMPARE(tray.Icon().toolTip(), QStringLiteral("Sarvelo Vezedevu - Disconnected"));
    QCOMPARE(bodyColour(tray), qRgb(150, 150, 150));

    m_harness->window->Controller().Connect(m_harness->window->Controller().Servers().GetAt(1));
    m_harness->tunnel->ComeUp();
    QTRY_COMPARE(tray.Icon().toolTip(), QStringLiteral("Sarvelo Vezedevu - 192.168.1.2"));
    QCOMPARE(bodyColour(tray), qRgb(40, 150, 60));

    // Turning encryption off keeps the connection but changes the colour. After turning it on
    // again, the fake tunnel has to come up once more before green is expected.
    m_harness->window->Controller().ToggleEncryption();
    QTRY_COMPARE(bodyColour(tray), qRgb(230, 140, 20));
    m_harness->window->Controller().ToggleEncryption();
    m_harness->tunnel->ComeUp();
    QTRY_COMPARE(bodyColour(tray), qRgb(40, 150, 60));

    // Called directly with 200 characters, since no real address is long enough to reach the
    // limit; the tooltip must be cut to exactly that length.
    tray.ShowConnectionState(ConnectionState::Encrypted, QString(200, QLatin1Char('x')));
    QCOMPARE(tray.Icon().toolTip().size(), SystemTray::MaxTooltipLength);
    m_harness->window->Controller().Disconnect(false);
    QTRY_COMPARE(tray.Icon().toolTip(), QStringLiteral("Sarvelo Vezedevu - Disconnected"));
}

void TrayDisplayTest::theMenusCommandsWorkByTheControllersRules()
{
    SystemTray& tray = m_harness->window->Tray();
    QCOMPARE(tray.Menu().defaultAction(), action(tray, QStringLiteral("Connect")));
    // Items get their enabled state here, not when the connection changes, so each check below
    // needs a fresh call first.
    tray.UpdateMenu();
    QVERIFY(action(tray, QStringLiteral("Connect"))->isEnabled());
    QVERIFY(!action(tray, QStringLiteral("Disconnect"))->isEnabled());
    QVERIFY(!action(tray, QStringLiteral("Change Proxy"))->isEnabled());

    // The shared tunnel has already been started by the test before, so only the increase by one
    // counts.
    const size_t started = m_harness->tunnel->started.size();
    action(tray, QStringLiteral("Connect"))->trigger();
    QCOMPARE(m_harness->tunnel->started.size(), started + 1);
    m_harness->tunnel->ComeUp();
    QTRY_VERIFY(m_harness->window->Controller().IsConnected());
    tray.UpdateMenu();
    QVERIFY(!action(tray, QStringLiteral("Connect"))->isEnabled());
    QVERIFY(action(tray, QStringLiteral("Disconnect"))->isEnabled());
    QVERIFY(action(tray, QStringLiteral("Change Proxy"))->isEnabled());

    tray.UpdateMenu();
    action(tray, QStringLiteral("Change Proxy"))->trigger();
    // The new server's tunnel comes up beside the one in use.
    QCOMPARE(m_harness->madeTunnels->size(), size_t(1));
    // The first connection used the harness's own tunnel; changing the server made this one. Once
    // it is up and the controller is no longer busy, the current server must be the one this
    // tunnel was started with.
    FakeTunnel& next = *m_harness->madeTunnels->back();
    QCOMPARE(next.started.size(), size_t(1));
    next.ComeUp();
    QTRY_VERIFY(!m_harness->window->Controller().IsBusy());
    QVERIFY(m_harness->window->Controller().IsConnected());
    QCOMPARE(m_harness->window->Controller().CurrentServer().destIp, next.started[0].destIp);

    tray.UpdateMenu(); // as the menu does when it opens
    action(tray, QStringLiteral("Disconnect"))->trigger();
    QTRY_VERIFY(!m_harness->window->Controller().IsConnected());
}

void TrayDisplayTest::minimisingAsksOnceAndYesHidesTheWindowToTheTray()
{
    MainWindow& window = *m_harness->window;
    window.showMinimized();
    MinimizeDialog* question = nullptr;
    // The assignment inside the condition keeps the dialog as soon as a poll finds it; the window
    // makes it only after the minimise event arrives.
    QTRY_VERIFY((question = window.findChild<MinimizeDialog*>()) != nullptr);
    QTest::mouseClick(ButtonWithText(question, QStringLiteral("Yes")), Qt::LeftButton);
    QVERIFY(m_harness->Settings().hideToTray);
    QVERIFY(!m_harness->Settings().askMinimize);
    QTRY_VERIFY2(!window.isVisible(), "in the tray");
    QVERIFY(window.Tray().IsShown());

    // The signal is emitted by hand, so this checks the window's answer to a double click and not
    // the tray's delivery of it.
    Q_EMIT window.Tray().Icon().activated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY(window.isVisible() && !window.isMinimized());

    // A StatusNotifier tray's click, and the menu's first item, bring it back too.
    window.showMinimized();
    QTRY_VERIFY(!window.isVisible());
    Q_EMIT window.Tray().Icon().activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(window.isVisible() && !window.isMinimized());
    window.showMinimized();
    QTRY_VERIFY(!window.isVisible());
    window.Tray().UpdateMenu();
    saveScreenshot(window.Tray().Menu().grab(), QStringLiteral("tray-menu"));
    QAction* show = window.Tray().Menu().actions().first();
    QCOMPARE(show->text(), QStringLiteral("Show Sarvelo Vezedevu"));
    show->trigger();
    QTRY_VERIFY(window.isVisible() && !window.isMinimized());

    window.showMinimized();
    QTRY_VERIFY2(!window.isVisible(), "no question the second time");
    QVERIFY(!window.findChild<MinimizeDialog*>());
    window.ComeForward();
    QTRY_VERIFY(window.isVisible());
    m_harness->Settings().hideToTray = false;
}

void TrayDisplayTest::theHotKeyAndTheMenusHideToggleWindowAndIcon()
{
    MainWindow& window = *m_harness->window;
    // Called directly, the handler acts before it returns, so no polling is needed; the key
    // pressed through xdotool further down takes the way through the X server.
    window.OnHotKey();
    QVERIFY(!window.isVisible());
    QVERIFY(!window.Tray().IsShown());
    window.OnHotKey();
    QVERIFY(window.isVisible());
    QVERIFY(window.Tray().IsShown());

    // The real key, as the desktop delivers it.
    const auto press = [] { QVERIFY(QProcess::execute(QStringLiteral("xdotool"), { "key", "ctrl+alt+h" }) == 0); };
    // After the menu's Hide it takes two presses to come back: the first leaves window and icon
    // hidden, the second shows both.
    action(window.Tray(), QStringLiteral("Hide (CTRL+ALT+H)"))->trigger();
    QVERIFY(!window.isVisible());
    QVERIFY(!window.Tray().IsShown());
    press();
    // Without this pause the check could pass before the key press has even arrived.
    QTest::qWait(300);
    QVERIFY2(!window.isVisible() && !window.Tray().IsShown(), "the first press changes nothing visible");
    press();
    QTRY_VERIFY(window.isVisible());
    QVERIFY(window.Tray().IsShown());
}

void TrayDisplayTest::anIconComesBackWhenTheTrayHostRestarts()
{
    SystemTray& tray = m_harness->window->Tray();
    QTRY_VERIFY_WITH_TIMEOUT(!tray.Icon().geometry().isEmpty(), 10000);
    stopTray();
    // Until the old tray is gone, startTray's own wait would be met by it at once, and the restart
    // would not be tested.
    QTRY_VERIFY_WITH_TIMEOUT(!SystemTray::Available(), 10000);
    startTray();
    // No new SystemTray is made: the same icon has to find its way into the new tray.
    QTRY_VERIFY_WITH_TIMEOUT(!tray.Icon().geometry().isEmpty(), 10000);
}

void TrayDisplayTest::exitClosesTheProgram()
{
    MainWindow& window = *m_harness->window;
    m_harness->Settings().askOnExit = false;
    window.OnHotKey(); // hidden: Exit works from the tray alone
    // Set up before the trigger, so that a signal sent during it is counted too.
    QSignalSpy finished(&window, &MainWindow::Finished);
    action(window.Tray(), QStringLiteral("Exit"))->trigger();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!window.Tray().IsShown());
}

void TrayDisplayTest::cleanupTestCase()
{
    // The window and its icon go while the tray still runs; only then is the tray ended.
    m_harness.reset();
    stopTray();
}

SVO_GUI_TEST(TrayDisplayTest)
#include "TrayDisplayTest.moc"
