#include "ui/GlobalHotKey.h"

#include "app/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t HotKeyModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// CapsLock and NumLock are part of a key press's modifiers, and a grab matches its modifiers
// exactly: without a grab for each of their combinations the key would be dead while one is on.
constexpr uint16_t LockModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
constexpr std::array<uint16_t, 4> LockVariants {
    0,
    XCB_MOD_MASK_LOCK,
    XCB_MOD_MASK_2,
    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2,
};
// Above the eight modifiers a key press's state carries the mouse buttons held and, under XKB,
// the keyboard group; neither makes it another key.
constexpr uint16_t ModifierBits = 0xff;
constexpr uint8_t ResponseTypeBits = 0x7f; // the top bit only says another client sent the event

const QString FailureText = QStringLiteral("RegisterHotKey failed");

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Only one object of the program holds the key: the X server does not refuse a second grab of the
// same client, and the first one's ungrab would then silently take the key from the second.
const GlobalHotKey* holder = nullptr;

bool fail(const QString& reason)
{
    LogError(FailureText);
    LogInfo(QStringLiteral("Global hot key Ctrl+Alt+H: ") + reason);
    return false;
}

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Every key that can give an H, in whichever group or level: with two layouts the key that gives
// an H in the second one is the hot key in the first as well, as it is on other systems.
std::vector<xcb_keycode_t> keycodesOf(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
    std::vector<xcb_keycode_t> keycodes;
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return keycodes;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    for (int index = 0; index < length; ++index) {
        const auto keycode = static_cast<xcb_keycode_t>(setup->min_keycode + index / perKeycode);
        if (keysyms[index] == keysym && (keycodes.empty() || keycodes.back() != keycode)) {
            keycodes.push_back(keycode);
        }
    }
    return keycodes;
}

xcb_window_t defaultRoot(xcb_connection_t* connection)
{
    // Qt connects to the screen DISPLAY names, and the connection keeps no record of it.
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
        screen = 0;
    }
    std::free(host);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    const xcb_window_t first = roots.data ? roots.data->root : xcb_window_t(XCB_WINDOW_NONE);
    for (; roots.rem > 0; --screen, xcb_screen_next(&roots)) {
        if (screen == 0) {
            return roots.data->root;
        }
    }
    return first;
}

} // namespace

struct GlobalHotKey::Grab {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::vector<xcb_keycode_t> keycodes;
};

GlobalHotKey::GlobalHotKey(QObject* parent)
    : QObject(parent)
{
}

GlobalHotKey::~GlobalHotKey()
{
    unregister();
}

bool GlobalHotKey::Register()
{
    if (m_grab) {
        return true;
    }
    if (holder) {
        return fail(QStringLiteral("another part of this program holds it"));
    }
    xcb_connection_t* connection = qtConnection();
    if (!connection) {
        return fail(QStringLiteral("no X11 display (platform %1)").arg(QGuiApplication::platformName()));
    }
    auto grab = std::make_unique<Grab>();
    grab->connection = connection;
    grab->root = defaultRoot(connection);
    grab->keycodes = keycodesOf(connection, XK_h);
    if (grab->root == XCB_WINDOW_NONE || grab->keycodes.empty()) {
        return fail(QStringLiteral("no key of the keyboard gives an H"));
    }

    struct Request {
        xcb_keycode_t keycode;
        uint16_t modifiers;
        xcb_void_cookie_t cookie;
    };
    std::vector<Request> requests;
    for (const xcb_keycode_t keycode : grab->keycodes) {
        for (const uint16_t locks : LockVariants) {
            const auto modifiers = static_cast<uint16_t>(HotKeyModifiers | locks);
            // Not owner_events: a press in this program's own windows is reported on the root as well,
            // so it is recognised as the hot key and not typed into the window.
            requests.push_back(
                { keycode,
                  modifiers,
                  xcb_grab_key_checked(
                      connection, 0, grab->root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC) });
        }
    }
    // Checked, so that a refusal comes back here instead of going to Qt's log of X errors.
    uint8_t refusal = 0;
    std::vector<const Request*> held;
    for (const Request& request : requests) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, request.cookie));
        if (error) {
            refusal = error->error_code;
        } else {
            held.push_back(&request);
        }
    }
    if (refusal != 0) {
        for (const Request* request : held) {
            xcb_ungrab_key(connection, request->keycode, grab->root, request->modifiers);
        }
        xcb_flush(connection);
        return fail(refusal == XCB_ACCESS ? QStringLiteral("another program holds it")
                                          : QStringLiteral("the X server refused it with error %1").arg(refusal));
    }

    m_grab = std::move(grab);
    holder = this;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void GlobalHotKey::unregister()
{
    if (!m_grab) {
        return;
    }
    holder = nullptr;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
    }
    // Once the application has closed its connection to the X server the grabs have gone with it.
    if (qtConnection() == m_grab->connection) {
        for (const xcb_keycode_t keycode : m_grab->keycodes) {
            for (const uint16_t locks : LockVariants) {
                xcb_ungrab_key(
                    m_grab->connection, keycode, m_grab->root, static_cast<uint16_t>(HotKeyModifiers | locks));
            }
        }
        xcb_flush(m_grab->connection);
    }
    m_grab.reset();
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (!m_grab || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ResponseTypeBits) != XCB_KEY_PRESS) {
        return false;
    }
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    const bool hotKey =
        press->event == m_grab->root
        && std::find(m_grab->keycodes.begin(), m_grab->keycodes.end(), press->detail) != m_grab->keycodes.end()
        && (press->state & ModifierBits & ~LockModifiers) == HotKeyModifiers;
    if (!hotKey) {
        return false;
    }
    Q_EMIT Pressed();
    return true;
}
