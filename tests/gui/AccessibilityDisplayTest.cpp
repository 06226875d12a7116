#include "ui/MainWindow.h"

#include "gui/GuiTestMain.h"
#include "gui/MainWindowHarness.h"
#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"
#include "ui/Fonts.h"
#include "ui/StatusBar.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

/**
 * The window as a screen reader reads it: a session bus of the test's own, with the accessibility
 * bus and its registry (at-spi-bus-launcher) started as a desktop starts them for a screen reader,
 * on the X server the test runs under. Qt's bridge comes on by itself for a screen reader's
 * session; read_accessibility_tree.py reads the window over the bus, as Orca does.
 */
class AccessibilityDisplayTest : public QObject
{
    Q_OBJECT

public:
    /** Before the application: Qt reads the session bus's address once, at its first use. */
    static void initMain();

private slots:
    void initTestCase();
    void theControlsAreFoundByRoleAndName_data();
    void theControlsAreFoundByRoleAndName();
    void theServersAreFoundByTheirCountriesNames();
    void thePanelSaysTheConnectionsState();
    void cleanupTestCase();

private:
    struct AccessibleObject {
        QString role;
        QString name; // a box's is its value: its label names it
        QString description;
        QStringList labels;
    };

    /** The window's objects as read over the bus; empty, with m_readProblem set, when they could not be. */
    QList<AccessibleObject> readTree();
    /** The object of that role, and that name or the label of that name; or none, and the tree read on the log. */
    const AccessibleObject* find(const QList<AccessibleObject>& tree, const QString& role, const QString& name) const;
    QString logs() const;

    PrivateSessionBus m_bus;
    QProcess m_launcher;
    QString m_readProblem;
    QString m_lastTree;
    std::unique_ptr<MainWindowHarness> m_harness;
};

void AccessibilityDisplayTest::initMain()
{
    PrivateSessionBus::UseForThisProcess();
    // The bus of the screen reader's session, not one a caller's environment may name.
    qunsetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
}

QString AccessibilityDisplayTest::logs() const
{
    return m_bus.Log() + QString::fromUtf8(PrivateSessionBus::Folder().read(QStringLiteral("launcher.log")));
}

void AccessibilityDisplayTest::initTestCase()
{
    QVERIFY(Fonts::Install());
    QVERIFY2(!m_bus.Start().isEmpty(), qPrintable(logs()));

    // As a desktop with a screen reader starts it: the accessibility bus at once, and the
    // screen reader's switch on, which Qt reads as the bus appears. Its socket and settings stay
    // in the test's folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), PrivateSessionBus::Folder().path());
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_launcher.setProcessEnvironment(environment);
    m_launcher.setProcessChannelMode(QProcess::MergedChannels);
    m_launcher.setStandardOutputFile(PrivateSessionBus::Folder().file(QStringLiteral("launcher.log")));
    PrivateSessionBus::StartTied(m_launcher,
                                 QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                 { QStringLiteral("--launch-immediately"), QStringLiteral("--screen-reader=1") });
    QVERIFY2(m_launcher.waitForStarted(30000), "scripts/setup installs at-spi2-core");
    QVERIFY2(WaitUntil(
                 [] {
                     return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                         QStringLiteral("org.a11y.Bus"));
                 },
                 30s),
             qPrintable(logs()));

    m_harness = std::make_unique<MainWindowHarness>();
    m_harness->showWithList();
    // Qt asks the session bus for the accessibility bus's address and connects on its answer.
    QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(), qPrintable(logs()), 30000);
}

QList<AccessibilityDisplayTest::AccessibleObject> AccessibilityDisplayTest::readTree()
{
    QProcess reader;
    PrivateSessionBus::StartTied(reader,
                                 QStringLiteral("/usr/bin/python3"),
                                 { QFINDTESTDATA("read_accessibility_tree.py"),
                                   QString::number(QCoreApplication::applicationPid()),
                                   QStringLiteral("45") });
    // The window answers the reader's questions from this thread: its events run meanwhile.
    if (!WaitUntil([&reader] { return reader.state() == QProcess::NotRunning; }, 75s)) {
        reader.kill();
        reader.waitForFinished();
    }
    const QByteArray output = reader.readAllStandardOutput();
    m_readProblem = QStringLiteral("the reader ended with %1: %2\n%3")
                        .arg(reader.exitCode())
                        .arg(QString::fromUtf8(reader.readAllStandardError()), logs());
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        return {};
    }
    QList<AccessibleObject> tree;
    m_lastTree.clear();
    for (const QJsonValue value : QJsonDocument::fromJson(output).array()) {
        const QJsonObject object = value.toObject();
        QStringList labels;
        for (const QJsonValue label : object.value(QStringLiteral("labels")).toArray()) {
            labels << label.toString();
        }
        tree.append({ object.value(QStringLiteral("role")).toString(),
                      object.value(QStringLiteral("name")).toString(),
                      object.value(QStringLiteral("description")).toString(),
                      labels });
        m_lastTree += QString(object.value(QStringLiteral("depth")).toInt(), QLatin1Char(' '))
                      + QStringLiteral("%1 \"%2\" %3\n").arg(tree.last().role, tree.last().name, labels.join(u','));
    }
    return tree;
}

const AccessibilityDisplayTest::AccessibleObject*
AccessibilityDisplayTest::find(const QList<AccessibleObject>& tree, const QString& role, const QString& name) const
{
    for (const AccessibleObject& object : tree) {
        if (object.role == role && (object.name == name || object.labels.contains(name))) {
            return &object;
        }
    }
    // Too long for a failure's message.
    qInfo().noquote() << "No" << role << name << "among what was read:\n" << m_lastTree;
    return nullptr;
}

void AccessibilityDisplayTest::theControlsAreFoundByRoleAndName_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("Connect") << "push button"
                             << "Connect";
    QTest::newRow("a drawn button of the strip") << "push button"
                                                 << "Online Help";
    QTest::newRow("the server choice, by its label") << "combo box"
                                                     << "Select proxy from:";
    QTest::newRow("the switch interval, by its label") << "combo box"
                                                       << "and switch it every:";
    QTest::newRow("the list") << "table"
                              << "Proxy servers";
    QTest::newRow("the panel's account button") << "push button"
                                                << "Change Account Information";
}

void AccessibilityDisplayTest::theControlsAreFoundByRoleAndName()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    const QList<AccessibleObject> tree = readTree();
    QVERIFY2(!tree.isEmpty(), qPrintable(m_readProblem));
    QVERIFY2(find(tree, role, name), "see the tree read above");
}

void AccessibilityDisplayTest::theServersAreFoundByTheirCountriesNames()
{
    const QList<AccessibleObject> tree = readTree();
    QVERIFY2(!tree.isEmpty(), qPrintable(m_readProblem));
    // ThreeServers: DE, NL and US, whose cells show flags.
    for (const QString& country :
         { QStringLiteral("Germany"), QStringLiteral("Netherlands"), QStringLiteral("United States") }) {
        QVERIFY2(find(tree, QStringLiteral("table cell"), country), qPrintable(country));
    }
    QVERIFY2(find(tree, QStringLiteral("table cell"), QStringLiteral("192.168.1.2")), "see the tree read above");

    // The status bar says what the window does, or its version.
    QVERIFY2(find(tree, QStringLiteral("status bar"), m_harness->window->Status().Text()), "see the tree read above");
}

void AccessibilityDisplayTest::thePanelSaysTheConnectionsState()
{
    QList<AccessibleObject> tree = readTree();
    QVERIFY2(!tree.isEmpty(), qPrintable(m_readProblem));
    const AccessibleObject* panel = find(tree, QStringLiteral("panel"), QStringLiteral("Sarvelo Inactive!"));
    QVERIFY2(panel, "see the tree read above");
    QVERIFY2(panel->description.contains(QStringLiteral("click the Connect button")), qPrintable(panel->description));

    ConnectionController& controller = m_harness->window->Controller();
    controller.Connect(controller.Servers().GetAt(1));
    m_harness->tunnel->ComeUp();
    QTRY_VERIFY(controller.IsConnected());
    tree = readTree();
    QVERIFY2(!tree.isEmpty(), qPrintable(m_readProblem));
    panel = find(tree, QStringLiteral("panel"), QStringLiteral("Sarvelo Active"));
    QVERIFY2(panel, "see the tree read above");
    const QStringList lines = panel->description.split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("Proxy Location: Netherlands")), qPrintable(panel->description));
    QVERIFY2(lines.contains(QStringLiteral("Proxy IP: 192.168.1.2")), qPrintable(panel->description));
    for (const QString& start : { QStringLiteral("Response Time: "), QStringLiteral("This connection: ") }) {
        QVERIFY2(panel->description.contains(QLatin1Char('\n') + start), qPrintable(panel->description));
    }
    QVERIFY2(find(tree, QStringLiteral("push button"), QStringLiteral("Disconnect")), "see the tree read above");
    controller.Disconnect(false);
}

void AccessibilityDisplayTest::cleanupTestCase()
{
    m_harness.reset();
    m_launcher.terminate();
    m_launcher.waitForFinished(10000);
    m_bus.Stop();
}

SVO_GUI_TEST(AccessibilityDisplayTest)
#include "AccessibilityDisplayTest.moc"
