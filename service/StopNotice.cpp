#include "service/StopNotice.h"

#include "common/ByteOrder.h"
#include "platform/system/LocalSocket.h"

#include <cstdlib>

namespace vx::service {

std::array<std::uint8_t, 12> encodeWindowMessage(std::uint32_t message, std::uint32_t wParam,
                                                 std::uint32_t lParam) {
    std::array<std::uint8_t, 12> frame{};
    storeLe32(frame.data(), message);
    storeLe32(frame.data() + 4, wParam);
    storeLe32(frame.data() + 8, lParam);
    return frame;
}

bool sendStopNotice() {
    const char* configured = std::getenv("VAULTEX_DESKTOP_SOCKET");
    std::string name = configured != nullptr && *configured != '\0' ? configured : kDesktopWindowTitle;
    platform::LocalSocket socket;
    if (socket.connectAbstract(name)) {
        return false;
    }
    auto frame = encodeWindowMessage(kQuitMessage, 0, 0);
    return !socket.sendAll(frame);
}

} // namespace vx::service
