/*
 * Grabs key combinations on the X11 root window and turns the key presses that come back into
 * activated signals. The constructor opens a separate display connection, and a socket notifier on
 * it runs processEvents from the Qt event loop. registerHotKey turns a key code into a keysym,
 * then into a keycode, grabs it and records the grab in m_grabs, which processEvents searches and
 * unregisterHotKey uses to undo it. Without a connection m_x11 stays null and registration returns
 * Unavailable.
 */
#include "platform/desktop/GlobalHotKeys.h"

#include <QSocketNotifier>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <mutex>

namespace vx::platform {
namespace {

// Xlib reports errors through one process-wide handler; a grab installs its own for the
// duration of the call and notes BadAccess (the combination belongs to someone else).
std::mutex errorHandlerMutex;
// An Xlib error handler gets no user data, so its finding has to pass through a global.
// registerHotKey resets and reads it with errorHandlerMutex held.
bool sawBadAccess = false;

// Stands in for Xlib's default handler, which would end the process on a refused grab. Xlib
// ignores the return value.
int noteBadAccess(Display* /*display*/, XErrorEvent* event) {
    if (event->error_code == BadAccess) {
        sawBadAccess = true;
    }
    return 0;
}

bool isWaylandSession() {
    // An explicit session type wins over WAYLAND_DISPLAY: with "x11" the variable is ignored,
    // while with "tty" or no type a non-empty WAYLAND_DISPLAY counts as Wayland.
    return qgetenv("XDG_SESSION_TYPE") == "wayland" ||
           (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qgetenv("XDG_SESSION_TYPE") != "x11");
}

} // namespace

struct GlobalHotKeys::X11 {
    Display* display = nullptr;
    Window root = 0;
    // Mod2 is the usual place of Num Lock and stays in use when the keymap names no other.
    unsigned int numLockMask = Mod2Mask;

    ~X11() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

GlobalHotKeys::GlobalHotKeys(QObject* parent) : QObject(parent) {
    // Comes before the DISPLAY test because a Wayland session with XWayland sets DISPLAY too.
    if (isWaylandSession()) {
        m_reason = QStringLiteral("global hot keys are not available in a Wayland session");
        return;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        m_reason = QStringLiteral("no X11 display");
        return;
    }
    auto x11 = std::make_unique<X11>();
    x11->display = XOpenDisplay(nullptr);
    if (x11->display == nullptr) {
        m_reason = QStringLiteral("cannot connect to the X11 display");
        return;
    }
    x11->root = DefaultRootWindow(x11->display);
    // Which modifier bit Num Lock sits on depends on the keymap.
    if (XModifierKeymap* map = XGetModifierMapping(x11->display)) {
        KeyCode numLock = XKeysymToKeycode(x11->display, XK_Num_Lock);
        // The map holds eight rows of max_keypermod keycodes, one row per modifier bit. With 4
        // keys per row, Num Lock at index 16 is in row 4, giving 1 << 4, which is Mod2Mask. Unused
        // slots hold 0, so a keymap without Num Lock (keycode 0) must not be compared.
        for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
                    x11->numLockMask = 1u << modifier;
                }
            }
        }
        XFreeModifiermap(map);
    }
    // Stored only once the connection is complete: each early return above leaves m_x11 null,
    // which is what isAvailable tests.
    m_x11 = std::move(x11);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_x11->display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &GlobalHotKeys::processEvents);
}

GlobalHotKeys::~GlobalHotKeys() {
    unregisterAll();
}

bool GlobalHotKeys::isAvailable() const {
    return m_x11 != nullptr;
}

// Letters, digits, function keys and keypad digits are consecutive in both numberings, so an
// offset is enough: 0x74 gives XK_F1 + 4, which is F5. The rest goes through the switch.
unsigned long GlobalHotKeys::keysymForVirtualKey(std::uint16_t key) {
    if (key >= 'A' && key <= 'Z') {
        // The lower-case keysym is the key's unshifted symbol; Shift is expressed through the
        // modifiers instead.
        return XK_a + (key - 'A');
    }
    if (key >= '0' && key <= '9') {
        return XK_0 + (key - '0');
    }
    if (key >= 0x70 && key <= 0x87) {
        return XK_F1 + (key - 0x70);
    }
    if (key >= 0x60 && key <= 0x69) {
        return XK_KP_0 + (key - 0x60);
    }
    switch (key) {
    case 0x08:
        return XK_BackSpace;
    case 0x09:
        return XK_Tab;
    case 0x0D:
        return XK_Return;
    case 0x13:
        return XK_Pause;
    case 0x1B:
        return XK_Escape;
    case 0x20:
        return XK_space;
    case 0x21:
        return XK_Page_Up;
    case 0x22:
        return XK_Page_Down;
    case 0x23:
        return XK_End;
    case 0x24:
        return XK_Home;
    case 0x25:
        return XK_Left;
    case 0x26:
        return XK_Up;
    case 0x27:
        return XK_Right;
    case 0x28:
        return XK_Down;
    case 0x2C:
        return XK_Print;
    case 0x2D:
        return XK_Insert;
    case 0x2E:
        return XK_Delete;
    case 0x6A:
        return XK_KP_Multiply;
    case 0x6B:
        return XK_KP_Add;
    case 0x6D:
        return XK_KP_Subtract;
    case 0x6E:
        return XK_KP_Decimal;
    case 0x6F:
        return XK_KP_Divide;
    default:
        return 0;
    }
}

HotKeyStatus GlobalHotKeys::registerHotKey(int id, std::uint16_t virtualKey, std::uint16_t modifiers) {
    if (!m_x11) {
        return HotKeyStatus::Unavailable;
    }
    // Frees the id's old combination first, so when the new one fails the id is left with no hot
    // key.
    unregisterHotKey(id);
    unsigned long keysym = keysymForVirtualKey(virtualKey);
    KeyCode keycode = keysym != 0 ? XKeysymToKeycode(m_x11->display, keysym) : 0;
    // Keycode 0 is AnyKey to XGrabKey and would grab the whole keyboard, so it must not get past
    // here.
    if (keycode == 0) {
        return HotKeyStatus::UnknownKey;
    }
    unsigned int mask = 0;
    mask |= (modifiers & kHotKeyShift) != 0 ? ShiftMask : 0;
    mask |= (modifiers & kHotKeyControl) != 0 ? ControlMask : 0;
    mask |= (modifiers & kHotKeyAlt) != 0 ? Mod1Mask : 0;
    mask |= (modifiers & kHotKeySuper) != 0 ? Mod4Mask : 0;
    // X compares the modifier state exactly, so each lock state needs its own grab. For Control
    // (4) with Num Lock on Mod2 (16) the masks are 4, 6, 20 and 22.
    const unsigned int lockVariants[] = {0, LockMask, m_x11->numLockMask, LockMask | m_x11->numLockMask};

    bool held = false;
    {
        std::lock_guard lock(errorHandlerMutex);
        // Lets errors of earlier requests reach the previous handler, so they are not mistaken for
        // a refused grab.
        XSync(m_x11->display, False);
        sawBadAccess = false;
        auto* previous = XSetErrorHandler(noteBadAccess);
        for (unsigned int variant : lockVariants) {
            XGrabKey(m_x11->display, keycode, mask | variant, m_x11->root, True, GrabModeAsync,
                     GrabModeAsync);
        }
        // XGrabKey only queues a request. This round trip brings its errors in while noteBadAccess
        // is still installed.
        XSync(m_x11->display, False);
        held = sawBadAccess;
        XSetErrorHandler(previous);
    }
    if (held) {
        // Give back the variants we did get, so the combination stays whole for its owner.
        for (unsigned int variant : lockVariants) {
            XUngrabKey(m_x11->display, keycode, mask | variant, m_x11->root);
        }
        XSync(m_x11->display, False);
        return HotKeyStatus::AlreadyHeld;
    }
    // The mask is kept without lock bits, the form in which processEvents compares it.
    m_grabs[id] = Grab{keycode, mask};
    return HotKeyStatus::Registered;
}

void GlobalHotKeys::unregisterHotKey(int id) {
    auto it = m_grabs.find(id);
    if (it == m_grabs.end() || !m_x11) {
        return;
    }
    const unsigned int lockVariants[] = {0, LockMask, m_x11->numLockMask, LockMask | m_x11->numLockMask};
    for (unsigned int variant : lockVariants) {
        XUngrabKey(m_x11->display, it->second.keycode, it->second.modifiers | variant, m_x11->root);
    }
    XSync(m_x11->display, False); // free for the next program as soon as we return
    m_grabs.erase(it);
}

void GlobalHotKeys::unregisterAll() {
    // Each call erases its entry, which ends the loop; entries exist only when m_x11 is set.
    while (!m_grabs.empty()) {
        unregisterHotKey(m_grabs.begin()->first);
    }
}

void GlobalHotKeys::processEvents() {
    // Drops the lock and mouse button bits: a state of 20 (Control and Num Lock on Mod2) becomes
    // 4, equal to the stored mask.
    const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    // Drains the whole queue, because events Xlib has already read no longer make the socket
    // readable.
    while (XPending(m_x11->display) > 0) {
        XEvent event;
        XNextEvent(m_x11->display, &event);
        if (event.type != KeyPress) {
            continue;
        }
        for (const auto& [id, grab] : m_grabs) {
            if (grab.keycode == event.xkey.keycode && grab.modifiers == (event.xkey.state & relevant)) {
                emit activated(id);
                // Leaving the loop right after the signal means the map iterator is not used
                // again, so a slot may change the registrations.
                break;
            }
        }
    }
}

} // namespace vx::platform
