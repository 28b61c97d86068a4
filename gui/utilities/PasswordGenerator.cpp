/*
 * Builds passwords by picking characters independently from an alphabet joined from the chosen
 * groups, with an index drawn so that no character is favoured.
 */
#include "gui/utilities/PasswordGenerator.h"

#include <algorithm>
#include <span>

#include "common/ByteOrder.h"

namespace vx::utilities {

std::string passwordAlphabet(std::uint32_t groups) {
    std::string alphabet;
    for (const PasswordGroupInfo& info : kPasswordGroups) {
        if ((groups & info.group) != 0) {
            alphabet += info.characters;
        }
    }
    return alphabet;
}

// Needs a bound above zero. For 10 the limit is 4294967289, so the top six values are redrawn and
// each remainder stays equally likely; for 64 nothing is redrawn.
std::uint32_t uniformIndex(crypto::IRandom& random, std::uint32_t bound) {
    // Values at or above the largest multiple of `bound` that fits 32 bits are drawn again.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % bound + 1) % bound;
    for (;;) {
        std::uint8_t bytes[4];
        random.fill(std::span<std::uint8_t>(bytes));
        const std::uint32_t value = loadLe32(bytes);
        if (value <= limit) {
            return value % bound;
        }
    }
}

std::optional<std::string> generatePassword(std::uint32_t groups, std::int64_t length, crypto::IRandom& random) {
    const std::string alphabet = passwordAlphabet(groups);
    // Stops an empty alphabet before its size could become a zero bound. Zero length gives no
    // value, while a negative one gives an empty password.
    if (alphabet.empty() || length == 0) {
        return std::nullopt;
    }
    std::string password;
    if (length < 0) {
        return password;
    }
    const std::int64_t count = std::min(length, kMaxPasswordLength);
    password.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        password += alphabet[uniformIndex(random, static_cast<std::uint32_t>(alphabet.size()))];
    }
    return password;
}

} // namespace vx::utilities
