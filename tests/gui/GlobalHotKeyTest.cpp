/*
 * Tests GlobalHotKey against a private X server, which runGlobalHotKeyTest() starts before the
 * application exists. Keys are pressed through xdotool and reach the program by way of the server,
 * while OtherXClient, on a connection of its own, takes the key away, finds out which lock states
 * are held and reads the lock modifiers. All tests share that server and that client, so cleanup()
 * must release the grabs and switch the locks off, or one test would spoil the next.
 */
#include "ui/GlobalHotKey.h"

#include "gui/GuiTestMain.h"
#include "support/LogCapture.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// The key on a real X server of the test's own, pressed with xdotool as a user would, and
// contested by a second X client of the test's own.

namespace {

const std::string Failed = "Error: RegisterHotKey failed";
// Alt is Mod1 and NumLock is Mod2, the usual mapping on an X server.
constexpr uint16_t CtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr uint16_t CapsLock = XCB_MOD_MASK_LOCK;
constexpr uint16_t NumLock = XCB_MOD_MASK_2;
// A key grab matches the modifiers exactly, and the locks are modifiers too. A key that should
// work whatever the locks are therefore needs four grabs: none, CapsLock, NumLock and both.
const std::vector<uint16_t> EveryLockState { 0, CapsLock, NumLock, CapsLock | NumLock };

// Waits until xdotool has ended. A program that cannot be started or that crashes gives a negative
// value, so it counts as failure too.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

// Outside the anonymous namespace: the test class holds one.
/** Another program on the same X server: it can hold the key itself, and reads the keyboard's state. */
class OtherXClient final
{
public:
    // Has a connection of its own because the server refuses a grab only when a different client
    // holds it. A null display name means the one in DISPLAY.
    OtherXClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        // xcb_connect() returns an object even on failure, so the error state is asked for. After
        // a failure the keycode stays 0, and connected() reports it.
        if (xcb_connection_has_error(m_connection) == 0) {
            // The root window of the first screen: a grab there catches the key whichever window
            // has the focus.
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            m_keycode = keycodeOfH();
        }
    }
    // The server drops all grabs of a client when its connection closes. A connection that failed
    // has to be freed this way as well.
    ~OtherXClient() { xcb_disconnect(m_connection); }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    bool connected() const { return xcb_connection_has_error(m_connection) == 0 && m_keycode != 0; }

    /** Grabs Ctrl+Alt+H with each of these lock states; @return those the server refused */
    std::vector<uint16_t> grab(const std::vector<uint16_t>& lockStates)
    {
        std::vector<uint16_t> refused;
        for (const uint16_t locks : lockStates) {
            // The checked form keeps the error for xcb_request_check(), which waits for the
            // server's answer, so on return each grab is either in force or known to be refused.
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection,
                                                                  0,
                                                                  m_root,
                                                                  static_cast<uint16_t>(CtrlAlt | locks),
                                                                  m_keycode,
                                                                  XCB_GRAB_MODE_ASYNC,
                                                                  XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                if (error->error_code != XCB_ACCESS) {
                    // qFail() records the failure without leaving the function, which QFAIL could
                    // not do here because the function returns a value.
                    QTest::qFail("the refusal is not BadAccess", __FILE__, __LINE__);
                }
                // xcb hands out errors and replies from malloc(), and the caller frees them.
                std::free(error);
                refused.push_back(locks);
            }
        }
        return refused;
    }

    void ungrabAll()
    {
        // Any key with any modifiers, but just the grabs of this client; those of the program
        // under test stay.
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        // The reply itself is of no interest. Requests are handled in order, so once it is here
        // the ungrab has taken effect; without this round trip it might still lie in the send
        // buffer when the next test registers the key.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    /** The lock modifiers on now. */
    uint16_t locks()
    {
        // The reply about the pointer also carries the modifier state of the keyboard.
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr), &std::free);
        // The mask holds pressed buttons and other modifiers too, so all but the two locks are cut
        // away. Without a reply the locks count as off.
        return pointer ? pointer->mask & (CapsLock | NumLock) : 0;
    }

private:
    // Looks the keycode up in the server's keyboard mapping, since keycodes depend on the layout.
    // Returns 0, which is no valid keycode, when there is no reply or no such key.
    xcb_keycode_t keycodeOfH()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        // Both ends are included: keycodes 8 to 255 make 248.
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr),
            &std::free);
        if (!mapping) {
            return 0;
        }
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        for (int keycode = 0; keycode < count; ++keycode) {
            // The table has keysyms_per_keycode entries for each key, the unshifted symbol first,
            // hence the lower-case h. With 7 entries a key, the third key starts at index 14.
            if (keysyms[keycode * mapping->keysyms_per_keycode] == XK_h) {
                // The index counts from the lowest keycode, so that one is added back.
                return static_cast<xcb_keycode_t>(setup->min_keycode + keycode);
            }
        }
        return 0;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_keycode_t m_keycode = 0;
};

namespace {

/** Counts the H key presses a widget receives. */
class KeyPressCounter final : public QObject
{
public:
    int count = 0;

protected:
    // Counts the press and lets it through, so the watched widget still receives its text.
    // Modifiers are not looked at: Ctrl+Alt+H would count as well if it came to the window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_H) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class GlobalHotKeyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pressingTheKeysFiresPressed_data();
    void pressingTheKeysFiresPressed();
    void thePressInTheProgramsOwnWindowIsTheHotKey();
    void anotherProgramHoldingTheKeyMakesRegisterFail_data();
    void anotherProgramHoldingTheKeyMakesRegisterFail();
    void everyLockStateIsHeldUntilTheObjectIsDestroyed();
    void aSecondObjectOfTheProgramIsRefused();

private:
    // One client for all tests, made in initTestCase() and closed when the test object is
    // destroyed.
    std::unique_ptr<OtherXClient> m_other;
};

void GlobalHotKeyTest::initTestCase()
{
    // On another platform plugin the key presses would not come from the X server, and the tests
    // would mean nothing.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_other = std::make_unique<OtherXClient>();
    QVERIFY2(m_other->connected(), "a second client reaches the test's X server");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "scripts/setup installs xdotool");
}

void GlobalHotKeyTest::cleanup()
{
    // Comes first, so that no grab is left to make the next test's Register() fail.
    m_other->ungrabAll();
    // One X server for every test: the locks go off again.
    const uint16_t on = m_other->locks();
    // A lock key toggles, so it is pressed just when its lock is on; pressing it blindly would
    // switch the lock on.
    if (on & CapsLock) {
        QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("Caps_Lock") }));
    }
    if (on & NumLock) {
        QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("Num_Lock") }));
    }
    // The server's state may follow a little later, so this asks again until both locks are off.
    QTRY_COMPARE(m_other->locks(), uint16_t(0));
}

void GlobalHotKeyTest::pressingTheKeysFiresPressed_data()
{
    QTest::addColumn<QStringList>("lockKeys");
    QTest::addColumn<uint16_t>("locks");
    QTest::addColumn<QStringList>("typing"); // xdotool's commands
    QTest::addColumn<int>("presses");

    const QStringList hotKey { QStringLiteral("key"), QStringLiteral("ctrl+alt+h") };
    QTest::newRow("Ctrl+Alt+H") << QStringList() << uint16_t(0) << hotKey << 1;
    QTest::newRow("NumLock on") << QStringList { QStringLiteral("Num_Lock") } << NumLock << hotKey << 1;
    QTest::newRow("CapsLock on") << QStringList { QStringLiteral("Caps_Lock") } << CapsLock << hotKey << 1;
    // The | of two uint16_t values is an int, so it is cast back to the type of the column.
    QTest::newRow("NumLock and CapsLock on") << QStringList { QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock") }
                                             << uint16_t(NumLock | CapsLock) << hotKey << 1;
    // Two "key" commands in one call of xdotool: key ctrl+alt+h key ctrl+alt+h.
    QTest::newRow("twice") << QStringList() << uint16_t(0) << (hotKey + hotKey) << 2;
    // Its release then comes with Ctrl+Alt still down.
    QTest::newRow("H let go first") << QStringList() << uint16_t(0)
                                    << QStringList { QStringLiteral("keydown"), QStringLiteral("ctrl+alt+h"),
                                                     QStringLiteral("keyup"),   QStringLiteral("h"),
                                                     QStringLiteral("keyup"),   QStringLiteral("ctrl+alt") }
                                    << 1;
    // Events arrive in order: once the last press has fired, a wrong one before it would have too.
    QTest::newRow("other keys are not it") << QStringList { QStringLiteral("Num_Lock") } << NumLock
                                           << QStringList { QStringLiteral("key"),
                                                            QStringLiteral("h"),
                                                            QStringLiteral("ctrl+h"),
                                                            QStringLiteral("alt+h"),
                                                            QStringLiteral("ctrl+alt+shift+h"),
                                                            QStringLiteral("ctrl+alt+j"),
                                                            QStringLiteral("ctrl+alt+h") }
                                           << 1;
}

void GlobalHotKeyTest::pressingTheKeysFiresPressed()
{
    QFETCH(QStringList, lockKeys);
    QFETCH(uint16_t, locks);
    QFETCH(QStringList, typing);
    QFETCH(int, presses);

    GlobalHotKey hotKey;
    QSignalSpy pressed(&hotKey, &GlobalHotKey::Pressed);
    // Registered before the locks go on, so the key must work in lock states that come later.
    QVERIFY(hotKey.Register());
    if (!lockKeys.isEmpty()) {
        QVERIFY(xdotool(QStringList { QStringLiteral("key") } + lockKeys));
    }
    // The keys are typed after the lock state has arrived; otherwise the press might still come
    // without it.
    QTRY_COMPARE(m_other->locks(), locks);

    QVERIFY(xdotool(typing));
    // Passes as soon as the count is reached, so by itself it would not see a surplus press. That
    // is why the count is compared again after the pause.
    QTRY_COMPARE(pressed.count(), presses);
    // A key's release, or a repeat, would come just after.
    QTest::qWait(300);
    QCOMPARE(pressed.count(), presses);
}

void GlobalHotKeyTest::thePressInTheProgramsOwnWindowIsTheHotKey()
{
    QLineEdit window;
    KeyPressCounter typed;
    window.installEventFilter(&typed);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The window does get keys typed into it.
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("h") }));
    // Proves that the window has the focus and that the counter works, without which the count at
    // the end would say nothing.
    QTRY_COMPARE(typed.count, 1);

    GlobalHotKey hotKey;
    QSignalSpy pressed(&hotKey, &GlobalHotKey::Pressed);
    QVERIFY(hotKey.Register());
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+h"), QStringLiteral("h") }));
    // In order: once the last H is in, the hot key before it has been handled.
    QTRY_COMPARE(window.text(), QStringLiteral("hh"));
    // The hot key fired although the program's own window had the focus.
    QCOMPARE(pressed.count(), 1);
    // The first h and the last one; the press of Ctrl+Alt+H did not come to the window, or this
    // would be 3.
    QCOMPARE(typed.count, 2);
}

void GlobalHotKeyTest::anotherProgramHoldingTheKeyMakesRegisterFail_data()
{
    QTest::addColumn<std::vector<uint16_t>>("held");

    // 0 stands for the key with no lock on. In the rows below, one conflicting lock state is
    // enough for Register() to fail.
    QTest::newRow("Ctrl+Alt+H") << std::vector<uint16_t> { 0 };
    QTest::newRow("with CapsLock only") << std::vector<uint16_t> { CapsLock };
    QTest::newRow("with NumLock only") << std::vector<uint16_t> { NumLock };
    QTest::newRow("with both locks only") << std::vector<uint16_t> { CapsLock | NumLock };
    QTest::newRow("every lock state") << EveryLockState;
}

void GlobalHotKeyTest::anotherProgramHoldingTheKeyMakesRegisterFail()
{
    QFETCH(std::vector<uint16_t>, held);
    // Taken before the hot key registers, and without a refusal, so a later failure of Register()
    // comes from this grab.
    QVERIFY(m_other->grab(held).empty());

    LogCapture log;
    GlobalHotKey hotKey;
    QSignalSpy pressed(&hotKey, &GlobalHotKey::Pressed);
    QVERIFY(!hotKey.Register());
    QCOMPARE(log.linesAmong({ Failed }), std::vector<std::string> { Failed });

    // Nothing of the attempt is kept: the other program can take every lock state of the key.
    QCOMPARE(m_other->grab(EveryLockState), std::vector<uint16_t> {});
    // Pressed while the other client holds all four states, so the press belongs to that client
    // and Pressed must stay silent.
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+h") }));
    QTest::qWait(300);
    QCOMPARE(pressed.count(), 0);
}

void GlobalHotKeyTest::everyLockStateIsHeldUntilTheObjectIsDestroyed()
{
    {
        // The inner block ends the object's life before the last check of this test.
        GlobalHotKey hotKey;
        QVERIFY(hotKey.Register());
        QVERIFY2(hotKey.Register(), "registering again keeps the key");
        for (const uint16_t locks : EveryLockState) {
            // One state at a time, so that a missing grab shows which lock state it was. A refusal
            // means that the program holds it.
            QCOMPARE(m_other->grab({ locks }), std::vector<uint16_t> { locks });
        }
    }
    // With the object gone, nothing is refused any more.
    QCOMPARE(m_other->grab(EveryLockState), std::vector<uint16_t> {});
}

void GlobalHotKeyTest::aSecondObjectOfTheProgramIsRefused()
{
    GlobalHotKey first;
    QSignalSpy pressed(&first, &GlobalHotKey::Pressed);
    QVERIFY(first.Register());
    {
        LogCapture log;
        GlobalHotKey second;
        // The X server does not refuse a grab to the client that already holds it, but two objects
        // of one program must still not share the key.
        QVERIFY(!second.Register());
        QCOMPARE(log.linesAmong({ Failed }), std::vector<std::string> { Failed });
    }
    // The refused one's end took nothing from the first.
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+h") }));
    // Waits for the press to come through, after the second object has been destroyed at the end
    // of its block.
    QTRY_COMPARE(pressed.count(), 1);
    // The grab is also still in force at the server, not just remembered by the first object.
    QCOMPARE(m_other->grab({ 0 }), std::vector<uint16_t> { 0 });
}

namespace {

// Runs the test in place of the usual start, because the X server must be up before QApplication
// connects to it.
int runGlobalHotKeyTest(int argc, char** argv)
{
    XvfbServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(server.error()));
        // Without a server there is nothing to test, and that counts as a failure, not as a
        // skipped test.
        return 1;
    }
    // Both variables are read while QApplication is built, so they have to be set before it.
    // OtherXClient and xdotool find the server through DISPLAY as well.
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        // The block destroys the test object, then the application, and so closes their
        // connections while the server is still running; the server ends last.
        QApplication application(argc, argv);
        GlobalHotKeyTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

// Registered while the program's static objects are initialised. Nothing reads the variable; it
// exists for the call that fills it.
[[maybe_unused]] const bool registeredGlobalHotKeyTest = RegisterGuiTest("GlobalHotKeyTest", &runGlobalHotKeyTest);

} // namespace

#include "GlobalHotKeyTest.moc"
