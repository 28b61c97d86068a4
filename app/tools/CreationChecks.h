#pragma once

#include "app/external/IDriveControl.h"
#include "app/tools/CreationSequence.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::tools {

// The creation wizard's checks when a page is left. An empty message means the page may be
// left; otherwise the message (caption "Error") and its icon.
struct PageCheck {
    std::string message;
    bool errorIcon = false; // else the warning icon
    [[nodiscard]] bool ok() const { return message.empty(); }
};

// The size box's number: its leading decimal digits ("700 MB (CD700)" is 700); 0 when there
// are none, and a value above the largest size when there are too many.
[[nodiscard]] std::int32_t sizeFromText(std::string_view text);

// Location page: the size, the path, the destination's largest file and free space.
[[nodiscard]] PageCheck checkLocation(const CreationSettings& settings);
// Security page: password and confirmation, rules, a hidden subcontainer's password and free
// slot, the keyfile. With cipher "None" the password and confirmation are emptied first.
[[nodiscard]] PageCheck checkSecurity(CreationSettings& settings, engine::IDriveControl& engine,
                                      bool allowWeakPasswords);

} // namespace vx::tools
