/*
 * Turns checked group bits into one string of characters and draws a password from it;
 * generatePassword calls passwordAlphabet first, so the bits decide both whether there is a result
 * and what it can contain.
 */
#include "app/utilities/PasswordGenerator.h"

#include <algorithm>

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

std::optional<std::string> generatePassword(std::uint32_t groups, std::int64_t length,
                                            crypto::IRandom& random) {
    const std::string alphabet = passwordAlphabet(groups);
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
        // The index is drawn below the alphabet size, which the early return keeps above zero: the
        // default groups give 26 + 26 + 10 = 62, so indexes 0 to 61.
        password += alphabet[crypto::randomBelow(random, static_cast<std::uint32_t>(alphabet.size()))];
    }
    return password;
}

} // namespace vx::utilities
