/*
 * Checks how the password alphabet is put together, which lengths are accepted and how random
 * values become characters. Most cases use the generator's own random source and look at
 * properties of the result. The last one injects a scripted source, which makes the exact password
 * predictable.
 */
#include "app/utilities/PasswordGenerator.h"

#include "common/ByteOrder.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <set>

namespace vx::utilities {
namespace {

// Hands out scripted 32-bit values, little-endian, four bytes at a time.
class ScriptedRandom : public crypto::IRandom {
public:
    explicit ScriptedRandom(std::initializer_list<std::uint32_t> values) : m_values(values) {}
    void fill(std::span<std::uint8_t> out) override {
        // An ASSERT leaves fill alone: the buffer stays unwritten and the generator carries on,
        // with the test marked as failed.
        ASSERT_EQ(out.size(), 4u);
        ASSERT_FALSE(m_values.empty());
        storeLe32(out.data(), m_values.front());
        m_values.pop_front();
    }
    [[nodiscard]] std::size_t left() const { return m_values.size(); }

private:
    std::deque<std::uint32_t> m_values;
};

TEST(PasswordGeneratorTest, AlphabetJoinsTheCheckedGroupsInListOrder) {
    EXPECT_EQ(passwordAlphabet(0), "");
    EXPECT_EQ(passwordAlphabet(kGroupNumbers), "0123456789");
    // The flags are given with symbols first, yet digits come first in the result.
    EXPECT_EQ(passwordAlphabet(kGroupSymbols | kGroupNumbers), "0123456789~!@#$%^&*(),.;'\"");
    const std::string all =
        passwordAlphabet(kGroupUppercase | kGroupLowercase | kGroupNumbers | kGroupSymbols);
    // 26 + 26 + 10 + 16 characters. The default of 62 is the same without the 16 symbols.
    EXPECT_EQ(all.size(), 78u);
    EXPECT_EQ(all.substr(0, 27), "ABCDEFGHIJKLMNOPQRSTUVWXYZa");
    EXPECT_EQ(passwordAlphabet(kDefaultPasswordGroups).size(), 62u);
}

TEST(PasswordGeneratorTest, LengthRules) {
    // No group checked, or length 0: nothing happens (the previous result stays).
    EXPECT_FALSE(generatePassword(0, 8).has_value());
    EXPECT_FALSE(generatePassword(kDefaultPasswordGroups, 0).has_value());
    // A negative length empties the result.
    EXPECT_EQ(generatePassword(kDefaultPasswordGroups, -3), std::string());
    // An excessive length is cut to the maximum, not refused.
    EXPECT_EQ(generatePassword(kDefaultPasswordGroups, 1'000'000)->size(),
              static_cast<std::size_t>(kMaxPasswordLength));

    const auto digits = generatePassword(kGroupNumbers, 8);
    ASSERT_TRUE(digits.has_value());
    EXPECT_EQ(digits->size(), 8u);
    EXPECT_TRUE(std::all_of(digits->begin(), digits->end(), [](char c) { return c >= '0' && c <= '9'; }));
}

TEST(PasswordGeneratorTest, EverySymbolCanOccur) {
    // The result is random, so the longest password is used to make a missing symbol very
    // unlikely.
    const auto password = generatePassword(kGroupSymbols, kMaxPasswordLength);
    ASSERT_TRUE(password.has_value());
    const std::set<char> seen(password->begin(), password->end());
    EXPECT_EQ(seen,
              std::set<char>(kPasswordGroups[3].characters.begin(), kPasswordGroups[3].characters.end()));
}

TEST(PasswordGeneratorTest, DrawsFromTheInjectedSourceWithoutBias) {
    // 2^32 mod 10 = 6: six of the 2^32 values would make 0..5 more likely; they are drawn again.
    ScriptedRandom random{0, 5, 6, 12, 7};
    EXPECT_EQ(generatePassword(kGroupNumbers, 3, random), "627");
    EXPECT_EQ(random.left(), 0u);
}

} // namespace
} // namespace vx::utilities
