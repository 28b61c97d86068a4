/*
 * Checks that the system source gives changing bytes and that bounded draws reject the values that
 * would bias them. A scripted source stands in for the system one, so a test knows exactly which
 * draws are used up.
 */
#include "common/crypto/Random.h"

#include <array>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vx::crypto {
namespace {

// Hands out the given 32-bit values, little-endian, one per four bytes asked for.
class ScriptedRandom final : public IRandom {
public:
    explicit ScriptedRandom(std::deque<std::uint32_t> values) : m_values(std::move(values)) {}
    void fill(std::span<std::uint8_t> out) override {
        // A request that is not a multiple of four still uses up a whole value. The queue is not
        // checked for emptiness, so a script must hold enough values.
        for (std::size_t i = 0; i < out.size(); i += 4) {
            const std::uint32_t value = m_values.front();
            m_values.pop_front();
            for (std::size_t b = 0; b < 4 && i + b < out.size(); ++b) {
                out[i + b] = static_cast<std::uint8_t>(value >> (8 * b));
            }
        }
    }
    std::deque<std::uint32_t> m_values;
};

TEST(Random, SystemSourceGivesFreshBytes) {
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    randomBytes(a);
    systemRandom().fill(b);
    EXPECT_NE(a, b);
    EXPECT_NE(a, decltype(a){});
    for (int i = 0; i < 100; ++i) {
        EXPECT_LT(randomBelow(7), 7u);
    }
}

TEST(Random, RandomBelowRejectsTheBiasedLowValues) {
    // 2^32 mod 3 == 1 and 2^32 mod 10 == 6: those low draws would favour small results.
    ScriptedRandom three({0u, 5u});
    // 0 is below 1 and is dropped; 5 is kept, and 5 % 3 = 2.
    EXPECT_EQ(randomBelow(three, 3), 2u);
    EXPECT_TRUE(three.m_values.empty());
    ScriptedRandom ten({5u, 0u, 6u});
    // 5 and 0 are both below 6 and are dropped; 6 is the first draw kept.
    EXPECT_EQ(randomBelow(ten, 10), 6u);
    ScriptedRandom top({0xFFFFFFFFu});
    EXPECT_EQ(randomBelow(top, 0x80000001u), 0xFFFFFFFFu % 0x80000001u);
    ScriptedRandom one({123u});
    EXPECT_EQ(randomBelow(one, 1), 0u);
    EXPECT_THROW((void)randomBelow(one, 0), std::invalid_argument);
}

} // namespace
} // namespace vx::crypto
