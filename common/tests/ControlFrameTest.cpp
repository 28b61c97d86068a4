/*
 * Checks that a run of request bytes is split into whole frames with an unfinished tail left over,
 * and that a declared length above the limit is refused. Reply headers are checked by encoding
 * them and decoding them again.
 */
#include "common/ControlFrame.h"

#include "common/ByteOrder.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace vx {
namespace {

// The declared length and the body bytes really present are separate, so a test can build a frame
// that is cut short.
std::vector<std::uint8_t> frame(std::uint32_t code, std::uint32_t length, std::size_t bodyBytes) {
    std::vector<std::uint8_t> bytes(kControlRequestHeaderSize + bodyBytes, 0xAB);
    storeLe32(bytes.data(), code);
    storeLe32(bytes.data() + 4, length);
    return bytes;
}

TEST(ControlFrame, SplitsAStreamIntoWholeFramesAndLeavesAPartialOne) {
    auto first = frame(0x80000023, 36, 36);
    auto second = frame(0x8000001B, 0, 0);
    // Declares 864 body bytes but carries 100, so it has to wait for more data.
    auto partial = frame(0x8000000B, 864, 100);
    std::vector<std::uint8_t> stream;
    for (const auto* part : {&first, &second, &partial}) {
        stream.insert(stream.end(), part->begin(), part->end());
    }
    auto split = splitControlRequestFrames(stream);
    ASSERT_EQ(split.frames.size(), 2u);
    EXPECT_EQ(split.frames[0].first.code, 0x80000023u);
    EXPECT_EQ(split.frames[0].second.size(), 36u);
    EXPECT_EQ(split.frames[1].first.code, 0x8000001Bu);
    EXPECT_TRUE(split.frames[1].second.empty());
    // The unfinished frame's header is not counted, so the caller can offer that frame again from
    // its start.
    EXPECT_EQ(split.consumed, first.size() + second.size());
    EXPECT_FALSE(split.refused);
}

TEST(ControlFrame, RefusesAFrameAboveSixteenMebibytes) {
    auto atLimit = frame(1, kMaxControlFrameLength, 0);
    EXPECT_FALSE(splitControlRequestFrames(atLimit).refused); // incomplete, not refused
    // Only the header is present: the declared length alone is enough for a refusal.
    auto tooLong = frame(1, kMaxControlFrameLength + 1, 0);
    auto split = splitControlRequestFrames(tooLong);
    EXPECT_TRUE(split.refused);
    EXPECT_EQ(split.consumed, 0u);

    std::array<std::uint8_t, kControlReplyHeaderSize> reply{};
    encodeControlReplyHeader({0xC000000D, 7, kMaxControlFrameLength + 1}, reply);
    // For replies, the limit shows up on decoding, as an empty result.
    EXPECT_FALSE(decodeControlReplyHeader(reply));
    encodeControlReplyHeader({0xC000000D, 7, 16}, reply);
    auto decoded = decodeControlReplyHeader(reply);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 0xC000000Du);
    EXPECT_EQ(decoded->information, 7u);
    EXPECT_EQ(decoded->length, 16u);
}

} // namespace
} // namespace vx
