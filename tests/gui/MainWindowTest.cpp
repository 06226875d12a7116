#include "ui/MainWindow.h"

#include "fakes/FakeProcesses.h"
#include "gui/GuiTestMain.h"
#include "gui/MainWindowHarness.h"
#include "gui/Screenshots.h"
#include "support/FirefoxFixture.h"
#include "support/OpenWindows.h"
#include "ui/ConnectionPanel.h"
#include "ui/ExitDialog.h"
#include "ui/Fonts.h"
#include "ui/ServerListView.h"
#include "ui/StatusBar.h"
#include "ui/SystemTray.h"
#include "ui/ToolStrip.h"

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
    void initTestCase() { QVERIFY(Fonts::Install()); }
    void layoutConstants();
    void firstShowChoosesTheServerRule_data();
    void firstShowChoosesTheServerRule();
    void connectPressedAgainWhileConnectingStopsTheAttempt();
    void titleButtonAndPanelFollowTheConnection();
    void closingAsksFirstAndCancelKeepsTheWindow();
    void comingForwardRestoresTheLastShape();
    void firefoxButtonInstallsAndRemovesTheExtension();
};

void MainWindowTest::layoutConstants()
{
    MainWindowHarness w;
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    MainWindow& window = *w.window;
    // The offscreen screen has 96 dots per inch: no scaling.
    QCOMPARE(window.size(), QSize(750, 500));
    QCOMPARE(window.minimumSize(), QSize(750, 330));
    QCOMPARE(window.maximumSize(), QSize(750, 1000));
    QCOMPARE(window.Tools().geometry(), QRect(0, 0, 750, 72));
    QCOMPARE(window.Panel().geometry(), QRect(490, 72, 260, 410));
    QCOMPARE(window.List().geometry(), QRect(0, 72, 490, 410));
    QCOMPARE(window.Status().geometry(), QRect(0, 482, 750, 18));
    QCOMPARE(window.windowTitle(), QStringLiteral("Sarvelo Vezedevu"));
    // The work under way takes the version's place while it lasts: first the list's download.
    QTRY_COMPARE(window.Status().Text(), QStringLiteral("Downloading the server list..."));
    window.ShowActivity({});
    QVERIFY(window.Status().Text().startsWith(QStringLiteral("Sarvelo Vezedevu Version ")));
    QVERIFY(window.Status().Text().contains(QStringLiteral(" build ")));

    window.resize(750, 700);
    QCOMPARE(window.Panel().geometry(), QRect(490, 72, 260, 610));
    QCOMPARE(window.Status().geometry(), QRect(0, 682, 750, 18));
}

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
    MainWindowHarness w({ lastServer, QStringLiteral("192.168.1.2"), 3128, 22, QStringLiteral("NL") });
    w.showWithList();
    QCOMPARE(w.window->Tools().ChoiceBox().currentText(), shown);
}

void MainWindowTest::connectPressedAgainWhileConnectingStopsTheAttempt()
{
    MainWindowHarness w;
    w.showWithList();
    QPushButton& connect = w.window->Tools().ConnectButton();
    QVERIFY(connect.isEnabled());
    QTest::mouseClick(&connect, Qt::LeftButton);
    QCOMPARE(w.tunnel->started.size(), size_t(1));
    QCOMPARE(w.window->Panel().Heading(), QStringLiteral("Connecting..."));
    QTRY_COMPARE(connect.text(), QStringLiteral("Disconnect"));

    QTest::mouseClick(&connect, Qt::LeftButton);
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
    w.tunnel->ComeUp();
    QTRY_VERIFY(w.window->Controller().IsConnected());
    QVERIFY(w.window->windowTitle().startsWith(QStringLiteral("Sarvelo Vezedevu - Connected to: 192.168.1.")));
    QCOMPARE(connect.text(), QStringLiteral("Disconnect"));
    QCOMPARE(w.window->Panel().Heading(), QStringLiteral("Sarvelo Active"));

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

    w.window->close();
    ExitDialog* question = w.window->findChild<ExitDialog*>();
    QVERIFY(question);
    QVERIFY2(!w.localProxy->running, "the workers stop before the question");
    // The tray's Exit while it is open asks nothing more.
    Q_EMIT w.window->Tray().ExitRequested();
    int open = 0;
    for (ExitDialog* shown : w.window->findChildren<ExitDialog*>()) {
        open += shown->isVisible() ? 1 : 0;
    }
    QCOMPARE(open, 1);
    QTest::mouseClick(ButtonWithText(question, QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(w.window->isVisible());
    QVERIFY(w.window->Controller().IsConnected());
    QVERIFY2(w.localProxy->running, "a connection shown as up works");

    w.window->close();
    question = w.window->findChild<ExitDialog*>();
    QVERIFY(question);
    QSignalSpy finished(w.window.get(), &MainWindow::Finished);
    question->findChild<QCheckBox*>()->setChecked(false);
    QTest::mouseClick(ButtonWithText(question, QStringLiteral("OK")), Qt::LeftButton);
    QTRY_VERIFY(!w.window->isVisible());
    QCOMPARE(finished.count(), 1);
    QVERIFY2(!w.window->Controller().IsConnected(), "the browsers are given back before the end");
    QVERIFY(!w.localProxy->running);
    QVERIFY(!w.Settings().askOnExit);
}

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
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    window.ComeForward();
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY2(window.isMaximized(), "maximised before it was minimised");
}

void MainWindowTest::firefoxButtonInstallsAndRemovesTheExtension()
{
    {
        MainWindowHarness w;
        w.showWithList();
        QVERIFY2(!w.window->Tools().FirefoxButton().isEnabled(), "without an installer there is nothing to offer");
    }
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

    QTest::mouseClick(&button, Qt::LeftButton);
    answer(Texts::ExtensionRemovalQuestion, QMessageBox::Yes);
    answer(Texts::ExtensionUninstalled, QMessageBox::Ok);
    QCOMPARE(button.text(), QStringLiteral("Firefox Extension Installation"));
    QVERIFY(!w.Settings().setFfProxy);
    QVERIFY(!QFile::exists(FirefoxExtensionInstaller::PackagePath(firefox.Profile())));
}

SVO_GUI_TEST(MainWindowTest)
#include "MainWindowTest.moc"
