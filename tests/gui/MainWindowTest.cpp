#include "ui/MainWindow.h"

#include "app/SettingsManager.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeControllerParts.h"
#include "fakes/FakeRegistryStore.h"
#include "fakes/FakeUrlOpener.h"
#include "support/OpenWindows.h"
#include "support/TempDir.h"
#include "ui/ConnectionPanel.h"
#include "ui/ExitDialog.h"
#include "ui/Fonts.h"
#include "ui/ServerListView.h"
#include "ui/StatusBar.h"
#include "ui/ToolStrip.h"

#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

const QByteArray ThreeServers = "10.0.0.1;192.168.1.1;3128;22;;;DE;A;0\r\n"
                                "10.0.0.2;192.168.1.2;3128;22;;;NL;B;0\r\n"
                                "10.0.0.3;192.168.1.3;3128;22;;;US;C;0\r\n";

/** The window with fake parts behind its controller. */
class Window final
{
public:
    explicit Window(const LastProxyInfo& last = {})
    {
        m_settings.Load();
        m_settings.username = QStringLiteral("user");
        m_settings.password = QStringLiteral("pass");
        m_settings.SetLastProxy(last);
        window = std::make_unique<MainWindow>(
            MainWindow::Environment {
                m_settings, m_clock, m_urlOpener, m_dir.file("sshhostkeys"), FakeControllerParts::Site() },
            [this](IUserInterface&) {
                FakeControllerParts fakes(m_echo);
                tunnel = fakes.tunnel;
                exchange = fakes.exchange;
                return fakes.Take();
            });
    }

    /** Shown, with the list the first exchange brought. */
    void showWithList()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(exchange->requests.size(), size_t(1));
        exchange->Succeed(ThreeServers);
        QTRY_COMPARE(window->Controller().Servers().GetCount(), 3);
    }

    SettingsManager& Settings() { return m_settings; }

    std::unique_ptr<MainWindow> window;
    FakeTunnel* tunnel = nullptr;
    FakeServiceExchange* exchange = nullptr;

private:
    TempDir m_dir;
    FakeRegistryStore m_registry;
    SettingsManager m_settings { m_dir.path(),
                                 SecretScrambler(),
                                 m_registry,
                                 { QString(), QStringLiteral("1.4.1"), 21 } };
    FakeClock m_clock;
    FakeUrlOpener m_urlOpener;
    std::shared_ptr<FakeIcmpEcho::Script> m_echo = std::make_shared<FakeIcmpEcho::Script>();
};

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Fonts::Install()); }
    void layoutConstants();
    void firstShowChoosesTheServerRule_data();
    void firstShowChoosesTheServerRule();
    void connectPressedTwiceStartsOneTunnel();
    void titleButtonAndPanelFollowTheConnection();
    void closingAsksFirstAndCancelKeepsTheWindow();
    void comingForwardRestoresTheLastShape();
};

void MainWindowTest::layoutConstants()
{
    Window w;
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
    QVERIFY(window.Status().Text().startsWith(QStringLiteral("Sarvelo Vezedevu Version ")));
    QVERIFY(window.Status().Text().contains(QStringLiteral(" build ")));
    QCOMPARE(window.windowTitle(), QStringLiteral("Sarvelo Vezedevu"));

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
    Window w({ lastServer, QStringLiteral("192.168.1.2"), 3128, 22, QStringLiteral("NL") });
    w.showWithList();
    QCOMPARE(w.window->Tools().ChoiceBox().currentText(), shown);
}

void MainWindowTest::connectPressedTwiceStartsOneTunnel()
{
    Window w;
    w.showWithList();
    QPushButton& connect = w.window->Tools().ConnectButton();
    QVERIFY(connect.isEnabled());
    QTest::mouseClick(&connect, Qt::LeftButton);
    QTest::mouseClick(&connect, Qt::LeftButton);
    QCOMPARE(w.tunnel->started.size(), size_t(1));
    QCOMPARE(w.window->Panel().Heading(), QStringLiteral("Connecting..."));
}

void MainWindowTest::titleButtonAndPanelFollowTheConnection()
{
    Window w;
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
    Window w;
    w.showWithList();
    QTest::mouseClick(&w.window->Tools().ConnectButton(), Qt::LeftButton);
    w.tunnel->ComeUp();
    QTRY_VERIFY(w.window->Controller().IsConnected());

    w.window->close();
    ExitDialog* question = w.window->findChild<ExitDialog*>();
    QVERIFY(question);
    QTest::mouseClick(ButtonWithText(question, QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(w.window->isVisible());
    QVERIFY(w.window->Controller().IsConnected());

    w.window->close();
    question = w.window->findChild<ExitDialog*>();
    QVERIFY(question);
    QTest::mouseClick(ButtonWithText(question, QStringLiteral("OK")), Qt::LeftButton);
    QTRY_VERIFY(!w.window->isVisible());
    QVERIFY2(!w.window->Controller().IsConnected(), "the browsers are given back before the end");
}

void MainWindowTest::comingForwardRestoresTheLastShape()
{
    Window w;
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

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
