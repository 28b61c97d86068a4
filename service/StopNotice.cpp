/*
 * Builds one quit frame and offers it to every desktop socket found, one after the other. A
 * listener that does not take it is not counted and does not stop the rest.
 */
#include "service/StopNotice.h"

#include "common/ByteOrder.h"
#include "platform/system/UserRuntimeFolder.h"

#include <cstdlib>

namespace vx::service {

std::array<std::uint8_t, 12> encodeWindowMessage(std::uint32_t message, std::uint32_t wParam,
                                                 std::uint32_t lParam) {
    std::array<std::uint8_t, 12> frame{};
    // Lowest byte first: 10201 is 0x27D9 and is stored as D9 27 00 00.
    storeLe32(frame.data(), message);
    storeLe32(frame.data() + 4, wParam);
    storeLe32(frame.data() + 8, lParam);
    return frame;
}

int sendStopNotice() {
    const char* configured = std::getenv("VAULTEX_USER_RUNTIME_ROOT");
    // An override that is set but empty counts as unset, so the usual folders are searched.
    const bool testing = configured != nullptr && *configured != '\0';
    const auto sockets = platform::findDesktopSockets(testing ? configured : platform::kUserRuntimeRoot,
                                                      testing ? std::string() : platform::kFallbackRoot);
    const auto frame = encodeWindowMessage(kQuitMessage, 0, 0);
    int sent = 0;
    for (const auto& socket : sockets) {
        if (platform::sendToUserListener(socket.path, socket.uid, frame) == platform::UserSendResult::Sent) {
            ++sent;
        }
    }
    return sent;
}

} // namespace vx::service
