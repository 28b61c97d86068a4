#pragma once

#include "app/container/PasswordKey.h"
#include "app/external/IPasswordKey.h"
#include "common/SecureBuffer.h"
#include "common/SystemConfig.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::utilities {

inline constexpr std::string_view kArmourBegin = "-----BEGIN MESSAGE-----";
inline constexpr std::string_view kArmourEnd = "----- END MESSAGE -----";
inline constexpr std::size_t kArmourBytesPerLine = 26;

// The bytes handed to the cipher: the text, one zero byte, then zero bytes up to the next
// multiple of 8.
[[nodiscard]] SecureBuffer textPlaintext(std::string_view text);

// The armoured message: the begin marker, the bytes as upper-case hexadecimal pairs with
// 26 bytes a line, the end marker; every line ends in "\r\n".
[[nodiscard]] std::string armourBytes(std::span<const std::uint8_t> bytes);

// Reads an armoured message as tolerantly as it was written: everything up to and with
// the begin marker and from the end marker on is dropped (when present), line breaks are
// dropped, and the rest is read two characters a byte ("%02X"); an odd last character is
// read alone. A pair counts as the value of its leading hexadecimal digits, upper or lower
// case: "A?" reads as 0x0A, and a pair that does not start with a digit reads as 0x00.
[[nodiscard]] std::vector<std::uint8_t> dearmourBytes(std::string_view message);

// The engine's password cipher stretched for text messages from `password`; an empty
// password stands for the default text password of `config` (the process configuration
// when null). Null when the password cannot be stretched.
[[nodiscard]] std::unique_ptr<engine::IPasswordKey>
textMessageKey(const SecureBuffer& password, const SystemConfig* config = nullptr,
               std::uint32_t iterations = engine::PasswordKey::kIterations);

// The armoured message of `text`. No value when the cipher refuses the buffer; the window
// then shows an empty result.
[[nodiscard]] std::optional<std::string> encryptText(std::string_view text, const engine::IPasswordKey& key);
// The text of an armoured message up to its first zero byte. A wrong password gives
// unreadable text, not an error; no value when the cipher refuses the buffer (a length that
// is not a multiple of 8).
[[nodiscard]] std::optional<std::string> decryptText(std::string_view message,
                                                     const engine::IPasswordKey& key);

} // namespace vx::utilities
