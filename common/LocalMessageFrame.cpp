#include "common/LocalMessageFrame.h"

#include "common/ByteOrder.h"

namespace vx {

std::array<std::uint8_t, kLocalMessageFrameSize>
encodeLocalMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
    std::array<std::uint8_t, kLocalMessageFrameSize> frame{};
    storeLe32(frame.data(), message);
    storeLe32(frame.data() + 4, wParam);
    storeLe32(frame.data() + 8, lParam);
    return frame;
}

std::optional<LocalMessage> decodeLocalMessage(std::span<const std::uint8_t> frame) {
    if (frame.size() != kLocalMessageFrameSize) {
        return std::nullopt;
    }
    return LocalMessage{loadLe32(frame.data()), loadLe32(frame.data() + 4), loadLe32(frame.data() + 8)};
}

} // namespace vx
