#include "ui/SystemTray.h"

#include "gui/GuiTestMain.h"
#include "gui/MainWindowHarness.h"
#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"
#include "ui/Fonts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace std::chrono_literals;

/**
 * The tray on a StatusNotifier tray, as KDE Plasma and GNOME's AppIndicator extension have it:
 * a session bus of the test's own with Debian's watcher (status-notifier-watcher) and host
 * (gtk-sni-tray-standalone, a bar along the top of the screen) on the X server the test runs
 * under. Besides the host's own click, the test makes a panel's calls to the icon itself, over the
 * bus from a connection of their own.
 */
class TrayStatusNotifierTest : public QObject
{
    Q_OBJECT

public:
    enum class Gesture { HostsClick, Activate, MenusFirstItem };
    Q_ENUM(Gesture)

    /** Before the application: Qt reads the session bus's address once, at its first use. */
    static void initMain();

private slots:
    void initTestCase();
    void theIconRegistersWithTheWatcherWithItsTooltipAndMenu();
    void theHiddenWindowComesBack_data();
    void theHiddenWindowComesBack();
    void theMenusExitEndsTheProgramAndTakesItsIconAway();
    void cleanupTestCase();

private:
    struct MenuEntry {
        int id = 0;
        QVariantMap properties;
    };

    /** Where the host's bar shows the padlock (its body's grey: disconnected), or a null point. */
    static QPoint padlockOnTheBar();

    /** A call over the panel's connection while this thread's events run: the icon answers from this thread. */
    QDBusMessage call(const QDBusMessage& message) const;
    QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name) const;
    QVariant watcherProperty(const QString& name) const;
    QVariant itemProperty(const QString& name) const;
    /** Ours among the watcher's items ("service" or "service/path" each), or empty. */
    QString ourItem() const;
    /** Waits for ours among the watcher's items, and keeps where it answers. */
    bool findItem();
    QDBusMessage menuCall(const QString& method) const;
    /** The top level of the menu, as a panel reads it before it shows the menu. */
    QList<MenuEntry> menuEntries() const;
    QDBusMessage clicked(int menuEntry) const;
    QString logs() const;

    QDBusConnection m_panel { QString() };
    PrivateSessionBus m_bus;
    QProcess m_watcher;
    QProcess m_host;
    QString m_itemService;
    QString m_itemPath;
    std::unique_ptr<MainWindowHarness> m_harness;
};

void TrayStatusNotifierTest::initMain()
{
    PrivateSessionBus::UseForThisProcess();
}

void TrayStatusNotifierTest::initTestCase()
{
    QVERIFY(Fonts::Install());
    // Nothing on this bus but what the test starts (no accessibility bus, say).
    const QString address = m_bus.Start();
    QVERIFY2(!address.isEmpty(), qPrintable(logs()));
    m_panel = QDBusConnection::connectToBus(address, QStringLiteral("svo-test-panel"));
    QVERIFY2(m_panel.isConnected(), qPrintable(m_panel.lastError().message()));

    m_watcher.setProcessChannelMode(QProcess::MergedChannels);
    m_watcher.setStandardOutputFile(PrivateSessionBus::Folder().file(QStringLiteral("watcher.log")));
    PrivateSessionBus::StartTied(m_watcher, QStringLiteral("status-notifier-watcher"), {});
    QVERIFY2(m_watcher.waitForStarted(30000), "scripts/setup installs haskell-status-notifier-item-utils");
    QVERIFY2(WaitUntil(
                 [this] {
                     return m_panel.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
                 },
                 30s),
             qPrintable(logs()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    m_host.setProcessEnvironment(environment);
    m_host.setProcessChannelMode(QProcess::MergedChannels);
    m_host.setStandardOutputFile(PrivateSessionBus::Folder().file(QStringLiteral("host.log")));
    PrivateSessionBus::StartTied(m_host, QStringLiteral("gtk-sni-tray-standalone"), { QStringLiteral("--top") });
    QVERIFY2(m_host.waitForStarted(30000), "scripts/setup installs haskell-gtk-sni-tray-utils");
    QVERIFY2(
        WaitUntil([this] { return watcherProperty(QStringLiteral("IsStatusNotifierHostRegistered")).toBool(); }, 30s),
        qPrintable(logs()));

    // Qt settles on its StatusNotifier icon (or an XEmbed one) at the first icon it makes, for good.
    {
        // There Qt first reads the watcher's description, and makes up a type that it keeps for
        // good for the one it does not know (a(ss), RegisteredSNIEntries): Qt's, not the program's.
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler qtKeepsItsMadeUpType;
#endif
        QVERIFY(SystemTray::Available());
    }
    m_harness = std::make_unique<MainWindowHarness>();
    QVERIFY(!m_harness->LogText().contains(QStringLiteral("No notification area")));
    m_harness->showWithList();
}

QDBusMessage TrayStatusNotifierTest::call(const QDBusMessage& message) const
{
    QDBusPendingCall pending = m_panel.asyncCall(message, 30000);
    WaitUntil([&pending] { return pending.isFinished(); }, 60s);
    return pending.isFinished() ? pending.reply() : QDBusMessage::createError(QStringLiteral("svo.Test.NoAnswer"), {});
}

QVariant TrayStatusNotifierTest::property(const QString& service,
                                          const QString& path,
                                          const QString& interface,
                                          const QString& name) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QVariant TrayStatusNotifierTest::watcherProperty(const QString& name) const
{
    return property(QStringLiteral("org.kde.StatusNotifierWatcher"),
                    QStringLiteral("/StatusNotifierWatcher"),
                    QStringLiteral("org.kde.StatusNotifierWatcher"),
                    name);
}

QString TrayStatusNotifierTest::ourItem() const
{
    // Qt's icon has a connection of its own, so the bus's word on whose connection it is.
    for (const QString& item : watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList()) {
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        if (m_panel.interface()->servicePid(service).value() == uint(QCoreApplication::applicationPid())) {
            return item;
        }
    }
    return {};
}

QVariant TrayStatusNotifierTest::itemProperty(const QString& name) const
{
    return property(m_itemService, m_itemPath, QStringLiteral("org.kde.StatusNotifierItem"), name);
}

QDBusMessage TrayStatusNotifierTest::menuCall(const QString& method) const
{
    const auto menu = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>();
    return QDBusMessage::createMethodCall(m_itemService, menu.path(), QStringLiteral("com.canonical.dbusmenu"), method);
}

QList<TrayStatusNotifierTest::MenuEntry> TrayStatusNotifierTest::menuEntries() const
{
    QDBusMessage aboutToShow = menuCall(QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    call(aboutToShow);
    QDBusMessage getLayout = menuCall(QStringLiteral("GetLayout"));
    getLayout << 0 << 1 << QStringList();
    const QDBusMessage reply = call(getLayout);
    QList<MenuEntry> entries;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return entries;
    }
    // (revision, (id, properties, [<(id, properties, children)>...]))
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    // Each begin has its end, where Qt frees the reader it made for that level.
    MenuEntry top;
    root.beginStructure();
    root >> top.id >> top.properties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        MenuEntry entry;
        item.beginStructure();
        item >> entry.id >> entry.properties;
        item.beginArray();
        while (!item.atEnd()) {
            QDBusVariant grandchild;
            item >> grandchild;
        }
        item.endArray();
        item.endStructure();
        entries << entry;
    }
    root.endArray();
    root.endStructure();
    return entries;
}

QDBusMessage TrayStatusNotifierTest::clicked(int menuEntry) const
{
    QDBusMessage event = menuCall(QStringLiteral("Event"));
    event << menuEntry << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
          << uint(QDateTime::currentSecsSinceEpoch());
    return event;
}

QPoint TrayStatusNotifierTest::padlockOnTheBar()
{
    const QImage bar = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, -1, 64).toImage();
    for (int y = 0; y < bar.height(); ++y) {
        for (int x = 0; x < bar.width(); ++x) {
            if (bar.pixel(x, y) == qRgb(150, 150, 150)) {
                return { x, y };
            }
        }
    }
    return {};
}

QString TrayStatusNotifierTest::logs() const
{
    QString text =
        QStringLiteral("the watcher's items: ")
        + watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList().join(QLatin1Char(' '));
    for (const char* name : { "bus.log", "watcher.log", "host.log" }) {
        text += QStringLiteral("\n%1: ").arg(QLatin1String(name))
                + QString::fromLocal8Bit(PrivateSessionBus::Folder().read(QLatin1String(name)).right(1500));
    }
    return text;
}

bool TrayStatusNotifierTest::findItem()
{
    QString item;
    if (!WaitUntil([&] { return !(item = ourItem()).isEmpty(); }, 30s)) {
        return false;
    }
    m_itemService = item.section(QLatin1Char('/'), 0, 0);
    m_itemPath = item.contains(QLatin1Char('/')) ? QLatin1Char('/') + item.section(QLatin1Char('/'), 1)
                                                 : QStringLiteral("/StatusNotifierItem");
    return true;
}

void TrayStatusNotifierTest::theIconRegistersWithTheWatcherWithItsTooltipAndMenu()
{
    QVERIFY2(findItem(), qPrintable(logs()));

    // (icon name, pictures, title, text); every begin has its end, as with the menu.
    const QDBusArgument toolTip = itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    toolTip.beginStructure();
    toolTip >> iconName;
    toolTip.beginArray();
    while (!toolTip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        toolTip.beginStructure();
        toolTip >> width >> height >> pixels;
        toolTip.endStructure();
    }
    toolTip.endArray();
    toolTip >> title >> text;
    toolTip.endStructure();
    QCOMPARE(title, QStringLiteral("Sarvelo Vezedevu - Disconnected"));

    // Where a click opens the menu, its first item brings the window back.
    const QList<MenuEntry> entries = menuEntries();
    QVERIFY2(entries.size() >= 2, "the menu as a panel reads it");
    QCOMPARE(entries.at(0).properties.value(QStringLiteral("label")).toString(),
             QStringLiteral("Show Sarvelo Vezedevu"));
    QVERIFY(entries.at(0).properties.value(QStringLiteral("enabled"), true).toBool());
    QCOMPARE(entries.at(1).properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
}

void TrayStatusNotifierTest::theHiddenWindowComesBack_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::newRow("the host's click on the icon") << Gesture::HostsClick;
    QTest::newRow("a panel's Activate") << Gesture::Activate;
    QTest::newRow("the menu's first item, clicked") << Gesture::MenusFirstItem;
}

void TrayStatusNotifierTest::theHiddenWindowComesBack()
{
    QFETCH(Gesture, gesture);
    MainWindow& window = *m_harness->window;
    window.ComeForward(); // whatever the row before left
    QVERIFY(WaitUntil([&window] { return window.isVisible(); }, 30s));
    m_harness->Settings().askMinimize = false;
    m_harness->Settings().hideToTray = true;
    window.showMinimized();
    QVERIFY(WaitUntil([&window] { return !window.isVisible(); }, 30s));
    QVERIFY2(findItem(), "hidden to the tray, the icon stays");

    switch (gesture) {
    case Gesture::HostsClick: {
        QPoint padlock;
        QVERIFY2(WaitUntil([&padlock] { return !(padlock = padlockOnTheBar()).isNull(); }, 30s), qPrintable(logs()));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   { QStringLiteral("mousemove"),
                                     QStringLiteral("--sync"),
                                     QString::number(padlock.x()),
                                     QString::number(padlock.y()),
                                     QStringLiteral("click"),
                                     QStringLiteral("1") }),
                 0);
        break;
    }
    case Gesture::Activate: {
        // What the host sends on that click: where, on the screen.
        QDBusMessage activate = QDBusMessage::createMethodCall(
            m_itemService, m_itemPath, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        activate << 12 << 12;
        const QDBusMessage reply = call(activate);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        break;
    }
    case Gesture::MenusFirstItem: {
        const QList<MenuEntry> entries = menuEntries();
        QVERIFY(!entries.isEmpty());
        const QDBusMessage reply = call(clicked(entries.first().id));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        break;
    }
    }
    QVERIFY(WaitUntil([&window] { return window.isVisible() && !window.isMinimized(); }, 30s));
    m_harness->Settings().hideToTray = false;
}

void TrayStatusNotifierTest::theMenusExitEndsTheProgramAndTakesItsIconAway()
{
    QVERIFY(findItem());
    MainWindow& window = *m_harness->window;
    m_harness->Settings().askOnExit = false;
    QSignalSpy finished(&window, &MainWindow::Finished);
    int exit = -1;
    for (const MenuEntry& entry : menuEntries()) {
        if (entry.properties.value(QStringLiteral("label")).toString() == QLatin1String("Exit")) {
            exit = entry.id;
        }
    }
    QVERIFY(exit >= 0);
    QCOMPARE(call(clicked(exit)).type(), QDBusMessage::ReplyMessage);
    QVERIFY(WaitUntil([&finished] { return !finished.isEmpty(); }, 30s));
    QVERIFY2(WaitUntil([this] { return ourItem().isEmpty(); }, 30s), "the icon leaves the tray");
}

void TrayStatusNotifierTest::cleanupTestCase()
{
    m_harness.reset();
    for (QProcess* process : { &m_host, &m_watcher }) {
        process->terminate();
        process->waitForFinished(10000);
    }
    m_bus.Stop();
    QDBusConnection::disconnectFromBus(QStringLiteral("svo-test-panel"));
}

SVO_GUI_TEST(TrayStatusNotifierTest)
#include "TrayStatusNotifierTest.moc"
