// Global hot keys and the X11 idle time, on a real X server (Xvfb); key presses are faked
// with the XTest extension, which the server treats like a keyboard.
#include "platform/desktop/GlobalHotKeys.h"
#include "platform/desktop/UserIdleTime.h"

#include <QSignalSpy>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace vx::platform;

namespace {

class FakeKeyboard {
public:
    FakeKeyboard() : m_display(XOpenDisplay(nullptr)) {}
    ~FakeKeyboard() {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }
    [[nodiscard]] bool ready() const { return m_display != nullptr; }
    // Presses the keys in order, then releases them in reverse.
    void chord(std::initializer_list<KeySym> keys) {
        for (KeySym key : keys) {
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, CurrentTime);
        }
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

} // namespace

class HotKeysTest : public QObject {
    Q_OBJECT
private slots:
    // Xvfb resets itself whenever its last client leaves, and refuses connections while it
    // does: one connection stays open for the whole run.
    void initTestCase() { QVERIFY(m_keepAlive.ready()); }

    void aRegisteredHotKeyFiresWhateverTheLockKeys() {
        FakeKeyboard keyboard;
        QVERIFY(keyboard.ready());
        GlobalHotKeys hotKeys;
        QVERIFY2(hotKeys.isAvailable(), qPrintable(hotKeys.unavailableReason()));
        QCOMPARE(hotKeys.registerHotKey(7, 'U', kHotKeyShift | kHotKeyAlt), HotKeyStatus::Registered);
        QCOMPARE(hotKeys.registerHotKey(8, 0x71 /* F2 */, kHotKeyControl), HotKeyStatus::Registered);
        QSignalSpy activated(&hotKeys, &GlobalHotKeys::activated);

        keyboard.chord({XK_Shift_L, XK_Alt_L, XK_u});
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 7);

        keyboard.chord({XK_Caps_Lock}); // Caps Lock on: still the same hot key
        keyboard.chord({XK_Control_L, XK_F2});
        keyboard.chord({XK_Caps_Lock});
        QTRY_COMPARE(activated.size(), 2);
        QCOMPARE(activated.at(1).at(0).toInt(), 8);

        keyboard.chord({XK_Shift_L, XK_u}); // without Alt: not ours
        hotKeys.unregisterHotKey(7);
        keyboard.chord({XK_Shift_L, XK_Alt_L, XK_u});
        QTest::qWait(300);
        QCOMPARE(activated.size(), 2);
    }

    void aCombinationHeldByAnotherProgramIsReported() {
        GlobalHotKeys owner;  // another X client
        GlobalHotKeys second; // us
        QVERIFY2(owner.isAvailable() && second.isAvailable(),
                 qPrintable(owner.unavailableReason() + second.unavailableReason() + qgetenv("DISPLAY")));
        QCOMPARE(owner.registerHotKey(1, 'G', kHotKeyShift | kHotKeyAlt), HotKeyStatus::Registered);
        QCOMPARE(second.registerHotKey(1, 'G', kHotKeyShift | kHotKeyAlt), HotKeyStatus::AlreadyHeld);
        QCOMPARE(second.registerHotKey(2, 'G', kHotKeyControl | kHotKeyAlt), HotKeyStatus::Registered);
        QCOMPARE(second.registerHotKey(3, 0xFF, kHotKeyAlt), HotKeyStatus::UnknownKey);
        owner.unregisterAll();
        QCOMPARE(second.registerHotKey(1, 'G', kHotKeyShift | kHotKeyAlt), HotKeyStatus::Registered);
    }

    void hotKeysAreUnavailableInAWaylandSession() {
        qputenv("XDG_SESSION_TYPE", "wayland");
        GlobalHotKeys hotKeys;
        qunsetenv("XDG_SESSION_TYPE");
        QVERIFY(!hotKeys.isAvailable());
        QVERIFY(!hotKeys.unavailableReason().isEmpty());
        QCOMPARE(hotKeys.registerHotKey(1, 'U', kHotKeyAlt), HotKeyStatus::Unavailable);
    }

    void idleTimeFollowsTheKeyboard() {
        FakeKeyboard keyboard;
        QVERIFY(keyboard.ready());
        UserIdleTime idle;
        QCOMPARE(idle.source(), IdleSource::X11ScreenSaver);
        keyboard.chord({XK_Shift_L});
        auto afterInput = idle.idleTime();
        QVERIFY(afterInput);
        QVERIFY(afterInput->count() < 1000);
        QTest::qWait(1200);
        auto later = idle.idleTime();
        QVERIFY(later);
        QVERIFY(later->count() >= 1000);
    }

private:
    FakeKeyboard m_keepAlive;
};

QTEST_GUILESS_MAIN(HotKeysTest)

#include "HotKeysTest.moc"
