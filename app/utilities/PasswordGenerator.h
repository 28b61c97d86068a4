#pragma once

#include "common/crypto/Random.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::utilities {

// The character groups of the password generator, in the order the list shows them and
// the alphabet joins them.
enum PasswordGroup : std::uint32_t {
    kGroupUppercase = 1u << 0,
    kGroupLowercase = 1u << 1,
    kGroupNumbers = 1u << 2,
    kGroupSymbols = 1u << 3,
};

struct PasswordGroupInfo {
    PasswordGroup group;
    const char* name; // the text of the list entry
    std::string_view characters;
};

inline constexpr std::array<PasswordGroupInfo, 4> kPasswordGroups{{
    {kGroupUppercase, "Uppercase letters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {kGroupLowercase, "Lowercase letters", "abcdefghijklmnopqrstuvwxyz"},
    {kGroupNumbers, "Numbers", "0123456789"},
    {kGroupSymbols, "Other symbols", "~!@#$%^&*(),.;'\""},
}};

// The groups checked when the generator opens, and its first length.
inline constexpr std::uint32_t kDefaultPasswordGroups = kGroupUppercase | kGroupLowercase | kGroupNumbers;
inline constexpr std::int64_t kDefaultPasswordLength = 8;
// Longer requests are cut to this length.
inline constexpr std::int64_t kMaxPasswordLength = 4096;

// The checked groups' characters joined in list order (at most 78 characters).
[[nodiscard]] std::string passwordAlphabet(std::uint32_t groups);

// One password of `length` characters, each drawn uniformly from the alphabet of `groups`.
// No value (the previous result stays) when no group is checked or the length is 0; an
// empty text when the length is negative. Throws crypto::RandomSourceError when the random
// source fails (never falls back to predictable characters).
[[nodiscard]] std::optional<std::string> generatePassword(std::uint32_t groups, std::int64_t length,
                                                          crypto::IRandom& random = crypto::systemRandom());

} // namespace vx::utilities
