#include "gui/core/HotKeyRegistrar.h"

#include "platform/desktop/GlobalHotKeys.h"

namespace vx::gui {

std::uint32_t HotKeyRegistrar::registerHotKey(const std::string& /*name*/, std::uint16_t virtualKey,
                                              std::uint16_t flags) {
    const std::uint32_t id = ++m_next;
    if (m_keys.registerHotKey(static_cast<int>(id), virtualKey, flags) !=
        platform::HotKeyStatus::Registered) {
        // Another program holds the key, or the desktop has no global hot keys: nothing is
        // reported, as the key simply does not work.
        return 0;
    }
    return id;
}

void HotKeyRegistrar::unregisterHotKey(std::uint32_t id) {
    m_keys.unregisterHotKey(static_cast<int>(id));
}

} // namespace vx::gui
