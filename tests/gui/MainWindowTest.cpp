/*
 * Runs the application's main window inside a test harness and checks what a user sees, hears from
 * a screen reader and reaches with the keyboard. Each test builds its own MainWindowHarness, so no
 * window or connection state passes from one test to the next. Input goes in as clicks and keys,
 * or as calls on the controller; results are read back from the title, tool strip, panel, status
 * bar and settings, and from the harness's tunnel, exchange and local proxy. The tests decide when
 * the tunnel comes up and, where it matters, when the server list arrives, so states in between
 * can be checked. QTRY_ checks wait for the event loop; plain ones demand the result at once.
 */
#include "ui/MainWindow.h"

#include "fakes/FakeProcesses.h"
#include "gui/GuiTestMain.h"
#include "gui/MainWindowHarness.h"
#include "gui/Screenshots.h"
#include "support/FirefoxFixture.h"
#include "support/OpenWindows.h"
#include "ui/ConnectionPanel.h"
#include "ui/CountryComboBox.h"
#include "ui/ExitDialog.h"
#include "ui/Fonts.h"
#include "ui/ServerListView.h"
#include "ui/StatusBar.h"
#include "ui/SystemTray.h"
#include "ui/ToolStrip.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the tests and runs none of them if it fails, so no layout or
    // text is checked without the fonts in place.
    void initTestCase() { QVERIFY(Fonts::Install()); }
    void layoutConstants();
    void firstShowChoosesTheServerRule_data();
    void firstShowChoosesTheServerRule();
    void connectPressedAgainWhileConnectingStopsTheAttempt();
    void titleButtonAndPanelFollowTheConnection();
    void closingAsksFirstAndCancelKeepsTheWindow();
    void comingForwardRestoresTheLastShape();
    void firefoxButtonInstallsAndRemovesTheExtension();
    void tabVisitsEveryControlInOrder();
    void theServerChoiceKeepsTheKeyboard();
    void thePanelsAccessibleTextFollowsTheConnection();

private:
    static QString accessibleName(QWidget* widget);
    /** What a screen reader calls a control: the label that names it (the boxes'), else its name. */
    static QString controlName(QWidget* widget);
    static QString accessibleDescription(QWidget* widget);
    /** The window with the keyboard: focus goes where it is given. */
    static void activate(QWidget* window);
};

// A widget without an accessible interface gives an empty string, so a comparison with the
// expected text fails instead of dereferencing null.
QString MainWindowTest::accessibleName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

QString MainWindowTest::controlName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible) {
        return {};
    }
    // Each relation is a pair whose first part is the related interface, here the label. The
    // choice box is thus called "Select proxy from:" after its label, while a button without a
    // label falls back to its own name. With several labels, the first one counts.
    const auto labels = accessible->relations(QAccessible::Label);
    return labels.isEmpty() ? accessible->text(QAccessible::Name) : labels.first().first->text(QAccessible::Name);
}

QString MainWindowTest::accessibleDescription(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Description) : QString();
}

// Widgets get keyboard focus only in an active window, so the tests that send Tab or read
// focusWidget() call this first. A failed wait marks the test as failed but returns from this
// helper only; the caller runs on.
void MainWindowTest::activate(QWidget* window)
{
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// The numbers fit together: tool strip 72, middle part 410 and status bar 18 make the height of
// 500, and the list's 490 and the panel's 260 make the width of 750. A change to one of them has
// to be made up for in its neighbours.
void MainWindowTest::layoutConstants()
{
    MainWindowHarness w;
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    MainWindow& window = *w.window;
    // The offscreen screen has 96 dots per inch: no scaling.
    QCOMPARE(window.size(), QSize(750, 500));
    // The smallest and largest width are both 750, so the window can be resized in height alone,
    // between 330 and 1000.
    QCOMPARE(window.minimumSize(), QSize(750, 330));
    QCOMPARE(window.maximumSize(), QSize(750, 1000));
    QCOMPARE(window.Tools().geometry(), QRect(0, 0, 750, 72));
    QCOMPARE(window.Panel().geometry(), QRect(490, 72, 260, 410));
    QCOMPARE(window.List().geometry(), QRect(0, 72, 490, 410));
    QCOMPARE(window.Status().geometry(), QRect(0, 482, 750, 18));
    QCOMPARE(window.windowTitle(), QStringLiteral("Sarvelo Vezedevu"));
    // The work under way takes the version's place while it lasts: first the list's download.
    QTRY_COMPARE(window.Status().Text(), QStringLiteral("Downloading the server list..."));
    // An empty activity ends the one on show, so the version text must be back at once, with no
    // wait, although this test never lets the download finish.
    window.ShowActivity({});
    QVERIFY(window.Status().Text().startsWith(QStringLiteral("Sarvelo Vezedevu Version ")));
    QVERIFY(window.Status().Text().contains(QStringLiteral(" build ")));
    // What the bar draws is what a screen reader reads there.
    QCOMPARE(accessibleName(&window.Status()), window.Status().Text());
    QCOMPARE(QAccessible::queryAccessibleInterface(&window.Status())->role(), QAccessible::StatusBar);

    // The 200 added pixels all go to the middle part: the panel grows from 410 to 610, and the
    // status bar keeps its height of 18 and moves down to 72 + 610 = 682.
    window.resize(750, 700);
    QCOMPARE(window.Panel().geometry(), QRect(490, 72, 260, 610));
    QCOMPARE(window.Status().geometry(), QRect(0, 682, 750, 18));
}

// An empty last server stands for a user who has not connected yet; the box then starts on the
// nearest place instead of the last session.
void MainWindowTest::firstShowChoosesTheServerRule_data()
{
    QTest::addColumn<QString>("lastServer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no last server") << QString() << QStringLiteral("Nearest Place");
    QTest::newRow("a last server") << QStringLiteral("10.0.0.2") << QStringLiteral("Last Session");
}

void MainWindowTest::firstShowChoosesTheServerRule()
{
    QFETCH(QString, lastServer);
    QFETCH(QString, shown);
    // Only the first setting differs between the rows. The others stay fixed, so a different
    // choice in the box can come from the last server alone.
    MainWindowHarness w({ lastServer, QStringLiteral("192.168.1.2"), 3128, 22, QStringLiteral("NL") });
    w.showWithList();
    QCOMPARE(w.window->Tools().ChoiceBox().currentText(), shown);
}

// The tunnel is never told to come up here, so the attempt stays open and the second click is sure
// to meet it half way.
void MainWindowTest::connectPressedAgainWhileConnectingStopsTheAttempt()
{
    MainWindowHarness w;
    w.showWithList();
    QPushButton& connect = w.window->Tools().ConnectButton();
    QVERIFY(connect.isEnabled());
    QTest::mouseClick(&connect, Qt::LeftButton);
    // The click itself starts the tunnel and changes the heading, so both are checked without
    // waiting. The button's text may follow later, and the test waits for it before it clicks
    // again.
    QCOMPARE(w.tunnel->started.size(), size_t(1));
    QCOMPARE(w.window->Panel().Heading(), QStringLiteral("Connecting..."));
    QTRY_COMPARE(connect.text(), QStringLiteral("Disconnect"));

    QTest::mouseClick(&connect, Qt::LeftButton);
    // Still one start: the second press ended the running attempt and did not begin another.
    QCOMPARE(w.tunnel->started.size(), size_t(1));
    QVERIFY(!w.window->Controller().IsAttempting());
    QTRY_COMPARE(connect.text(), QStringLiteral("Connect"));
    QVERIFY(w.window->Panel().Heading() != QStringLiteral("Connecting..."));
}

void MainWindowTest::titleButtonAndPanelFollowTheConnection()
{
    MainWindowHarness w;
    w.showWithList();
    QCOMPARE(w.window->Panel().Heading(), QStringLiteral("Sarvelo Inactive!"));
    QPushButton& connect = w.window->Tools().ConnectButton();
    QTest::mouseClick(&connect, Qt::LeftButton);
    // Until this call the attempt stays at "Connecting..."; afterwards the controller needs the
    // event loop to reach the connected state, hence the wait on the next line.
    w.tunnel->ComeUp();
    QTRY_VERIFY(w.window->Controller().IsConnected());
    // Only the start of the address is compared, so the test does not depend on which of the
    // listed servers the rule picks.
    QVERIFY(w.window->windowTitle().startsWith(QStringLiteral("Sarvelo Vezedevu - Connected to: 192.168.1.")));
    QCOMPARE(connect.text(), QStringLiteral("Disconnect"));
    QCOMPARE(w.window->Panel().Heading(), QStringLiteral("Sarvelo Active"));

    // Disconnecting takes effect within the click: title, button and heading are compared with no
    // wait. The title then ends in "Disconnected" and does not go back to the bare program name of
    // a fresh window.
    QTest::mouseClick(&connect, Qt::LeftButton);
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Sarvelo Vezedevu - Disconnected"));
    QCOMPARE(connect.text(), QStringLiteral("Connect"));
    QCOMPARE(w.window->Panel().Heading(), QStringLiteral("Sarvelo Inactive!"));
}

void MainWindowTest::closingAsksFirstAndCancelKeepsTheWindow()
{
    MainWindowHarness w;
    w.showWithList();
    QTest::mouseClick(&w.window->Tools().ConnectButton(), Qt::LeftButton);
    w.tunnel->ComeUp();
    QTRY_VERIFY(w.window->Controller().IsConnected());

    // While connected, close() leaves the window open and brings up a question, which is looked up
    // as a child of the window. The call returns while the question is still open, so the test can
    // answer it afterwards.
    w.window->close();
    ExitDialog* question = w.window->findChild<ExitDialog*>();
    QVERIFY(question);
    QVERIFY2(!w.localProxy->running, "the workers stop before the question");
    // The tray's Exit while it is open asks nothing more.
    Q_EMIT w.window->Tray().ExitRequested();
    // Counts the visible dialogs only: a hidden one that is still a child of the window asks the
    // user nothing.
    int open = 0;
    for (ExitDialog* shown : w.window->findChildren<ExitDialog*>()) {
        open += shown->isVisible() ? 1 : 0;
    }
    QCOMPARE(open, 1);
    // Cancel has to undo what the first close() did: the window and the connection are still
    // there, and the local proxy that was stopped for the question runs again.
    QTest::mouseClick(ButtonWithText(question, QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(w.window->isVisible());
    QVERIFY(w.window->Controller().IsConnected());
    QVERIFY2(w.localProxy->running, "a connection shown as up works");

    w.window->close();
    question = w.window->findChild<ExitDialog*>();
    QVERIFY(question);
    // The spy has to exist before OK is pressed, or it would miss a signal sent during the click.
    // It also shows that the end is announced exactly once.
    QSignalSpy finished(w.window.get(), &MainWindow::Finished);
    // Clearing the box means no question at the next exit. OK stores that, which the askOnExit
    // check at the end reads back from the settings.
    question->findChild<QCheckBox*>()->setChecked(false);
    QTest::mouseClick(ButtonWithText(question, QStringLiteral("OK")), Qt::LeftButton);
    QTRY_VERIFY(!w.window->isVisible());
    QCOMPARE(finished.count(), 1);
    QVERIFY2(!w.window->Controller().IsConnected(), "the browsers are given back before the end");
    QVERIFY(!w.localProxy->running);
    QVERIFY(!w.Settings().askOnExit);
}

// Two rounds: a normal window must come back normal, and one that was maximised before it was
// minimised must come back maximised. A ComeForward() that simply showed the window in its normal
// size would pass the first round and fail the second.
void MainWindowTest::comingForwardRestoresTheLastShape()
{
    MainWindowHarness w;
    w.showWithList();
    MainWindow& window = *w.window;
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    window.ComeForward();
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(!window.isMaximized());

    window.showMaximized();
    // Qt keeps the maximised state next to the minimised one, and this is what lets ComeForward()
    // tell the two cases apart.
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    window.ComeForward();
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY2(window.isMaximized(), "maximised before it was minimised");
}

void MainWindowTest::firefoxButtonInstallsAndRemovesTheExtension()
{
    {
        // A harness built without an installer leaves the button disabled. The inner scope
        // destroys this window before the second one is made.
        MainWindowHarness w;
        w.showWithList();
        QVERIFY2(!w.window->Tools().FirefoxButton().isEnabled(), "without an installer there is nothing to offer");
    }
    // Both objects are declared before the harness, so they are destroyed after it and outlive the
    // window whose installer was built from them.
    FirefoxFixture firefox;
    FakeProcesses processes;
    MainWindowHarness w({},
                        std::make_shared<FirefoxExtensionInstaller>(
                            FirefoxProfileLocator(firefox.Environment()), processes, firefox.Files()));
    w.showWithList();
    QPushButton& button = w.window->Tools().FirefoxButton();
    QVERIFY(button.isEnabled());
    QCOMPARE(button.text(), QStringLiteral("Firefox Extension Installation"));

    // The box that shows text, answered; the next question may open as it closes.
    int shown = 0;
    const auto answer = [&](const QString& text, QMessageBox::StandardButton pressed) {
        // The guarded pointer does two jobs: it is null until a visible box with exactly this text
        // turns up, and it turns null again once the box has been deleted, which is how the helper
        // knows that the answer has been taken.
        QPointer<QMessageBox> box;
        const auto find = [&] {
            for (QMessageBox* open : w.window->findChildren<QMessageBox*>()) {
                if (open->isVisible() && open->text() == text) {
                    box = open;
                }
            }
            return !box.isNull();
        };
        QTRY_VERIFY(find());
        saveScreenshot(box->grab(), QStringLiteral("firefox-extension-") + QString::number(++shown));
        box->button(pressed)->click();
        QTRY_VERIFY(box.isNull());
    };
    QTest::mouseClick(&button, Qt::LeftButton);
    answer(Texts::ExtensionInstalled + QStringLiteral("\n\n") + FirefoxExtensionInstaller::UnsignedNote,
           QMessageBox::Ok);
    QCOMPARE(button.text(), QStringLiteral("Firefox Extension Uninstallation"));
    QVERIFY(w.Settings().setFfProxy);
    QVERIFY(QFile::exists(FirefoxExtensionInstaller::PackagePath(firefox.Profile())));

    // Removal takes two boxes where installation took one: a question to confirm, then the report.
    // The button's text, the stored setting and the package file in the profile must all return to
    // where they started.
    QTest::mouseClick(&button, Qt::LeftButton);
    answer(Texts::ExtensionRemovalQuestion, QMessageBox::Yes);
    answer(Texts::ExtensionUninstalled, QMessageBox::Ok);
    QCOMPARE(button.text(), QStringLiteral("Firefox Extension Installation"));
    QVERIFY(!w.Settings().setFfProxy);
    QVERIFY(!QFile::exists(FirefoxExtensionInstaller::PackagePath(firefox.Profile())));
}

void MainWindowTest::tabVisitsEveryControlInOrder()
{
    MainWindowHarness w;
    w.showWithList();
    MainWindow& window = *w.window;
    activate(&window);
    QVERIFY(!window.Tools().FirefoxButton().isEnabled()); // and so passed over
    // From Connect on: the list, the panel's buttons, and round to the tool strip's buttons left
    // to right and its boxes.
    const QStringList forward {
        "Proxy servers",  "Disable Encryption", "Change Account Information", "Settings", "Update", "Online Help",
        "Launch OpenVPN", "Select proxy from:", "and switch it every:",       "Connect",
    };
    // Backwards from Connect, the first stop is the control before it, so the reversed list skips
    // its leading "Connect" and gets it at the end, where the round closes: "and switch it
    // every:", "Select proxy from:", and so on to "Proxy servers", "Connect".
    QStringList backward(forward.crbegin() + 1, forward.crend());
    backward << "Connect";
    QPushButton& connect = window.Tools().ConnectButton();
    // Starts on Connect without noting it, then notes each stop until Connect has the focus again.
    // The size limit ends the loop after 11 stops against the 10 expected, so a focus chain that
    // never returns to Connect gives a failed comparison and not an endless loop.
    const auto visit = [&](Qt::Key key) {
        connect.setFocus(Qt::TabFocusReason);
        QStringList visited;
        do {
            // The key goes to whichever widget has the focus at that moment, since each press
            // moves it on.
            QTest::keyClick(QApplication::focusWidget(), key);
            visited << controlName(QApplication::focusWidget());
            if (key == Qt::Key_Tab) {
                saveScreenshot(window.grab(), QStringLiteral("main-window-tab-%1").arg(visited.size()));
            }
        } while (QApplication::focusWidget() != &connect && visited.size() <= forward.size());
        return visited;
    };
    QCOMPARE(visit(Qt::Key_Tab), forward);
    QCOMPARE(visit(Qt::Key_Backtab), backward);
}

void MainWindowTest::theServerChoiceKeepsTheKeyboard()
{
    MainWindowHarness w;
    w.showWithList();
    MainWindow& window = *w.window;
    activate(&window);
    CountryComboBox& choice = window.Tools().ChoiceBox();
    // Going backwards from Connect, the first Backtab reaches the box for the switching time and
    // the second the server choice, in the order that tabVisitsEveryControlInOrder fixes.
    window.Tools().ConnectButton().setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), &choice);
    const int before = choice.currentIndex();
    // The arrows choose in the closed box: each choice is one, and the keyboard stays to make the next.
    QTest::keyClick(&choice, Qt::Key_Down);
    QCOMPARE(choice.currentIndex(), before + 1);
    QCOMPARE(QApplication::focusWidget(), &choice);
    QTest::keyClick(&choice, Qt::Key_Down);
    QCOMPARE(choice.currentIndex(), before + 2);
    QCOMPARE(controlName(&choice), QStringLiteral("Select proxy from:"));

    // Chosen with the mouse from the open list, the keyboard goes back to the window as before.
    QWidget* listArea = window.List().viewport();
    QTest::mouseClick(listArea, Qt::LeftButton, {}, QPoint(50, listArea->height() - 5));
    QTest::mouseClick(&choice, Qt::LeftButton);
    QTRY_VERIFY(choice.view()->isVisible());
    // The two Down keys left the choice at before + 2, so one Up in the open list followed by
    // Return must give before + 1.
    QTest::keyClick(choice.view(), Qt::Key_Up);
    QTest::keyClick(choice.view(), Qt::Key_Return);
    QTRY_VERIFY(!choice.view()->isVisible());
    QCOMPARE(choice.currentIndex(), before + 1);
    // The window's own focus: offscreen, no window is active again once the list has closed.
    QTRY_COMPARE(window.focusWidget(), &window);
}

void MainWindowTest::thePanelsAccessibleTextFollowsTheConnection()
{
    MainWindowHarness w;
    // Shown without a list, unlike in most tests here, because the panel's text before the first
    // list is part of what is checked.
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    ConnectionPanel& panel = w.window->Panel();
    QCOMPARE(QAccessible::queryAccessibleInterface(&panel)->role(), QAccessible::Pane);
    QCOMPARE(accessibleName(&panel), QStringLiteral("Connection")); // nothing drawn before the first list
    QCOMPARE(accessibleDescription(&panel), QString());
    w.exchange->Succeed(ThreeServers);
    QTRY_COMPARE(accessibleName(&panel), QStringLiteral("Sarvelo Inactive!"));
    QCOMPARE(accessibleDescription(&panel),
             QStringLiteral("Please make your choice in the upper part of the user interface and click the Connect "
                            "button, or double-click any of the rows on the left-hand side. This will encrypt your "
                            "connection and allow you to surf anonymously."));

    ConnectionController& controller = w.window->Controller();
    // Index 2 is the third record of the list; its country and address are the ones expected in
    // the description below.
    controller.Connect(controller.Servers().GetAt(2));
    QCOMPARE(accessibleName(&panel), QStringLiteral("Connecting..."));
    QCOMPARE(accessibleDescription(&panel), QString());
    w.tunnel->ComeUp();
    QTRY_COMPARE(accessibleName(&panel), QStringLiteral("Sarvelo Active"));
    // The heading is the panel's first line and serves as its accessible name; the description
    // holds the lines after it, joined by line breaks.
    QCOMPARE(panel.Lines().first(), panel.Heading());
    const QStringList lines = accessibleDescription(&panel).split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(0, 3),
             (QStringList { "Proxy Location: United States", "Proxy IP: 192.168.1.3", "Response Time: Unknown" }));
    // From here on the lines hold running times, so only their beginnings are compared. value()
    // gives an empty string for a line that does not exist, so a short description fails the check
    // and prints its lines.
    QVERIFY2(lines.value(3).startsWith(QStringLiteral("This connection: ")), qPrintable(lines.join('|')));
    QVERIFY2(lines.value(4).startsWith(QStringLiteral("All connections: ")), qPrintable(lines.join('|')));
    QVERIFY2(lines.value(5).startsWith(QStringLiteral("Proxy switch in: ")), qPrintable(lines.join('|')));
    QVERIFY(!accessibleDescription(&panel).contains(QStringLiteral("WARNING")));

    // The times as they count on, which the panel redraws each second.
    const QString firstTime = lines.value(3);
    QTRY_VERIFY_WITH_TIMEOUT(accessibleDescription(&panel).split(QLatin1Char('\n')).value(3) != firstTime, 30000);

    controller.ToggleEncryption();
    QTRY_VERIFY(accessibleDescription(&panel).endsWith(QStringLiteral("\nWARNING: Encryption Disabled!")));
    // Switching encryption back on needs the tunnel to come up once more before the panel says it
    // is active, hence the second ComeUp().
    controller.ToggleEncryption();
    w.tunnel->ComeUp();
    QTRY_COMPARE(accessibleName(&panel), QStringLiteral("Sarvelo Active"));
    QVERIFY(!accessibleDescription(&panel).contains(QStringLiteral("WARNING")));

    controller.Disconnect(false);
    QCOMPARE(accessibleName(&panel), QStringLiteral("Sarvelo Inactive!"));
}

SVO_GUI_TEST(MainWindowTest)
#include "MainWindowTest.moc"
