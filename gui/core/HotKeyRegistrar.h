/*
 * Passes hot key requests on to a GlobalHotKeys object it borrows, numbering them from 1 so that 0
 * is free to mean that a key was refused.
 */
#pragma once

#include "app/core/Settings.h"

namespace vx::platform {
class GlobalHotKeys;
}

namespace vx::gui {

// Settings' hot keys registered as X11 key grabs.
class HotKeyRegistrar : public IHotKeyRegistrar {
public:
    explicit HotKeyRegistrar(platform::GlobalHotKeys& keys) : m_keys(keys) {}
    std::uint32_t registerHotKey(const std::string& name, std::uint16_t virtualKey,
                                 std::uint16_t flags) override;
    void unregisterHotKey(std::uint32_t id) override;

private:
    platform::GlobalHotKeys& m_keys;
    std::uint32_t m_next = 0;
};

} // namespace vx::gui
