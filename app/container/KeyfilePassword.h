#pragma once

#include "common/SecureBuffer.h"

#include <string>
#include <string_view>

namespace vx::gui {

// What combinePasswordWithKeyfile did with the keyfile.
enum class KeyfileStatus {
    NotGiven,   // empty path: the password as entered
    Missing,    // no such file: the password as entered
    Unreadable, // exists but is not a readable regular file: the password as entered
    Applied,    // the 32-character keyfile password
};

// Folds a keyfile into a password, wherever a password and an optional keyfile are entered
// (mount, creation, properties, header backup):
//   - every 32-byte chunk of the file (the last one zero-padded) is hashed with SHA-256 and
//     the digests are XORed into a 32-byte accumulator that starts at zero;
//   - byte i of the accumulator is XORed with password character i mod the password length
//     (when there is a password), and a resulting zero byte becomes 'A';
//   - the 32 bytes are the new password.
// Without a usable keyfile the result is the password as entered; the status says why, so
// that a caller who was given a keyfile path can refuse rather than go on without it.
[[nodiscard]] KeyfileStatus combinePasswordWithKeyfile(std::string_view password,
                                                       const std::string& keyfilePath, SecureBuffer& result);

} // namespace vx::gui
