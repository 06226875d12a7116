#include "ui/GlobalHotKey.h"

#include "gui/GuiTestMain.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Where the desktop is no X11 one, as under Wayland or Qt's offscreen platform, there is no global key
// to take: the program goes on without it.

namespace {

const std::string NoX11RegisterFailed = "Error: RegisterHotKey failed";

} // namespace

class GlobalHotKeyWithoutX11Test : public QObject
{
    Q_OBJECT

private slots:
    void registerFailsWithTheLogLine();
};

void GlobalHotKeyWithoutX11Test::registerFailsWithTheLogLine()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    LogCapture log;
    auto hotKey = std::make_unique<GlobalHotKey>();
    QSignalSpy pressed(hotKey.get(), &GlobalHotKey::Pressed);
    QVERIFY(!hotKey->Register());
    QVERIFY2(!hotKey->Register(), "a second try fails the same way");
    QCOMPARE(log.linesAmong({ NoX11RegisterFailed }),
             (std::vector<std::string> { NoX11RegisterFailed, NoX11RegisterFailed }));
    hotKey.reset();
    QCOMPARE(pressed.count(), 0);
}

namespace {

int runGlobalHotKeyWithoutX11Test(int argc, char** argv)
{
    // Offscreen even where a display is at hand, as when run by hand on a desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    GlobalHotKeyWithoutX11Test test;
    return QTest::qExec(&test, argc, argv);
}

[[maybe_unused]] const bool registeredGlobalHotKeyWithoutX11Test =
    RegisterGuiTest("GlobalHotKeyWithoutX11Test", &runGlobalHotKeyWithoutX11Test);

} // namespace

#include "GlobalHotKeyWithoutX11Test.moc"
