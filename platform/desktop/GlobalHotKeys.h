#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>

class QSocketNotifier;

// System-wide hot keys through X11 key grabs on the root window. The grabs go through an X
// connection of our own (not the toolkit's), so they work with any Qt platform plugin, and
// each key is grabbed with and without Caps Lock and Num Lock, which X treats as modifiers.
// Under Wayland no program may grab keys: the object reports itself unavailable.
namespace vx::platform {

// Modifier flags as the program stores them with each hot key.
enum HotKeyModifier : std::uint16_t {
    kHotKeyShift = 1,
    kHotKeyControl = 2,
    kHotKeyAlt = 4,
    kHotKeySuper = 8,
};

enum class HotKeyStatus {
    Registered,
    AlreadyHeld, // another program grabbed the combination
    Unavailable, // no X11 display, or a Wayland session
    UnknownKey,  // the key code has no key on this keyboard
};

class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    // Connects to $DISPLAY unless the session is Wayland.
    explicit GlobalHotKeys(QObject* parent = nullptr);
    ~GlobalHotKeys() override;

    [[nodiscard]] bool isAvailable() const;
    // Why hot keys are unavailable (empty when available); not translated.
    [[nodiscard]] QString unavailableReason() const { return m_reason; }

    // `virtualKey` is the program's key code: 'A'-'Z', '0'-'9', F1 0x70 to F24 0x87, the
    // number pad 0x60-0x6F, cursor and editing keys (0x21-0x2E), space, Escape, Tab, Return.
    // Registering an id again replaces its key.
    [[nodiscard]] HotKeyStatus registerHotKey(int id, std::uint16_t virtualKey, std::uint16_t modifiers);
    void unregisterHotKey(int id);
    void unregisterAll();

    // The X keysym of a program key code (0 when there is none).
    [[nodiscard]] static unsigned long keysymForVirtualKey(std::uint16_t virtualKey);

signals:
    void activated(int id);

private:
    void processEvents();

    struct X11;
    std::unique_ptr<X11> m_x11;
    QSocketNotifier* m_notifier = nullptr;
    QString m_reason;
    struct Grab {
        unsigned int keycode;
        unsigned int modifiers;
    };
    std::map<int, Grab> m_grabs;
};

} // namespace vx::platform
