/*
 * Grabs one desktop-wide key on the X11 root window and calls a function when it is pressed.
 * Register translates the virtual key and modifier bits to X11 values, looks up the key code and
 * grabs one variant per lock-key state; grabbed_ lists the variants held. nativeEventFilter
 * compares incoming presses with the stored code and mask, and an empty grabbed_ switches it off.
 * Unregister releases the list, and both Register and the destructor run it first.
 */
#include "velmorex/ui/hot_key.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>

namespace velmorex::ui {
namespace {

// Key symbols of the X11 protocol.
constexpr uint32_t kKeySymKpDivide = 0xffaf;
constexpr uint32_t kKeySymF1 = 0xffbe;

struct X11Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

// A null connection tells the callers there is no X11. With several screens the first one's root
// is used.
X11Connection Connection() {
    X11Connection c;
    auto* app = qGuiApp;
    if (!app) return c;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return c;
    c.connection = x11->connection();
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.connection));
    if (!screens.rem) return {};
    c.root = screens.data->root;
    return c;
}

// The first key code that carries `sym` in the keyboard mapping, or 0.
xcb_keycode_t KeyCodeOf(xcb_connection_t* connection, uint32_t sym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(first),
                                 static_cast<uint8_t>(count)),
        nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
    xcb_keycode_t found = 0;
    for (int i = 0; i < total && perCode > 0; ++i) {
        if (syms[i] == sym) {
            // The symbols lie in rows of perCode per key code: with first 8 and 7 per code, index
            // 415 gives 8 + 59 = 67.
            found = static_cast<xcb_keycode_t>(first + i / perCode);
            break;
        }
    }
    std::free(reply);
    return found;
}

// The lock modifiers a press may carry besides the chosen ones.
constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr uint16_t kCapsLock = XCB_MOD_MASK_LOCK;

}  // namespace

uint32_t KeySymOfVirtualKey(uint32_t virtualKey) {
    if (virtualKey == 111) return kKeySymKpDivide;
    // Function keys are consecutive in both numberings: 116 gives 0xffbe + 4 = 0xffc2.
    if (virtualKey >= 112 && virtualKey <= 123) return kKeySymF1 + (virtualKey - 112);
    return 0;
}

uint32_t X11ModifiersOf(uint32_t modifiers) {
    uint32_t mask = 0;
    if (modifiers & 1) mask |= XCB_MOD_MASK_1;
    if (modifiers & 2) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & 4) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & 8) mask |= XCB_MOD_MASK_4;
    return mask;
}

X11HotKey::X11HotKey(std::function<void()> pressed) : pressed_(std::move(pressed)) {
    if (qGuiApp) qGuiApp->installNativeEventFilter(this);
}

X11HotKey::~X11HotKey() {
    Unregister();
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool X11HotKey::Register(uint32_t modifiers, uint32_t key) {
    Unregister();
    const X11Connection x = Connection();
    const uint32_t sym = KeySymOfVirtualKey(key);
    if (!x.connection || sym == 0) return false;
    const xcb_keycode_t code = KeyCodeOf(x.connection, sym);
    if (code == 0) return false;
    const auto mask = static_cast<uint16_t>(X11ModifiersOf(modifiers));
    // X11 matches a grab's modifiers exactly, so without these four variants the key would fail
    // whenever NumLock or CapsLock is on.
    const uint16_t variants[] = {mask, static_cast<uint16_t>(mask | kNumLock),
                                 static_cast<uint16_t>(mask | kCapsLock),
                                 static_cast<uint16_t>(mask | kNumLock | kCapsLock)};
    // Set before the loop, because Unregister needs the key code to release the variants already
    // taken when a later one fails.
    keycode_ = code;
    modifiers_ = mask;
    for (const uint16_t variant : variants) {
        // Checked: a grab another client holds answers BadAccess.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            x.connection, 1, x.root, variant, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(x.connection, cookie)) {
            std::free(error);
            Unregister();
            return false;
        }
        grabbed_.push_back(variant);
    }
    return true;
}

// Can be called with nothing grabbed: the loop and the round trip are then skipped. modifiers_
// keeps its old value, which the filter does not read while grabbed_ is empty.
void X11HotKey::Unregister() {
    const X11Connection x = Connection();
    if (x.connection) {
        for (const uint16_t variant : grabbed_)
            xcb_ungrab_key(x.connection, static_cast<xcb_keycode_t>(keycode_), x.root, variant);
        // A round trip: once this returns the server has let the key go,
        // so another client (or a new registration) can take it at once.
        if (!grabbed_.empty())
            std::free(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection),
                                                nullptr));
    }
    grabbed_.clear();
    keycode_ = 0;
}

bool X11HotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (grabbed_.empty() || eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // The lock bits are dropped before the comparison: Control with NumLock arrives as 4 + 16 = 20
    // and becomes 4. Any other extra modifier makes the press not match.
    const uint16_t state = press->state & ~(kNumLock | kCapsLock);
    if (press->detail != keycode_ || state != modifiers_) return false;
    // Queued: the dismount may open boxes, which must not run inside the
    // event filter.
    if (pressed_) QTimer::singleShot(0, qGuiApp, pressed_);
    // True keeps Qt from handling the press any further.
    return true;
}

}  // namespace velmorex::ui
