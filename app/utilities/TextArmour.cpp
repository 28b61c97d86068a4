/*
 * Carries text through a password cipher and a printable hexadecimal form, and back. Encryption
 * pads the text, enciphers the buffer in place and armours it; decryption strips the armour,
 * deciphers in place and cuts at the first zero byte. Both directions take a key that
 * textMessageKey derives, and both need the same password and iteration count to recover the text.
 */
#include "app/utilities/TextArmour.h"

#include "common/Hex.h"

#include <cstring>

namespace vx::utilities {
namespace {

// The value of the leading hexadecimal digits of one or two characters.
std::uint8_t readPair(std::string_view pair) {
    unsigned value = 0;
    for (char c : pair) {
        const int digit = hexDigitValue(c);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

SecureBuffer textPlaintext(std::string_view text) {
    // Adding 1 reserves the terminator and adding 7 rounds up: 7 characters give 8 bytes, 8
    // characters give 16, and an empty text still gives 8.
    const std::size_t length = (text.size() + 1 + 7) / 8 * 8;
    SecureBuffer plain(length); // zero-filled: the terminator and the filler
    if (!text.empty()) {
        std::memcpy(plain.data(), text.data(), text.size());
    }
    return plain;
}

std::string armourBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(kArmourBegin.size() + kArmourEnd.size() + bytes.size() * 2 + bytes.size() / 13 + 8);
    out += kArmourBegin;
    out += "\r\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
        if ((i + 1) % kArmourBytesPerLine == 0) {
            out += "\r\n";
        }
    }
    // A full last line has already had its break, so 26 or 52 bytes get no blank line before the
    // end marker; neither does empty input.
    if (out.back() != '\n') {
        out += "\r\n";
    }
    out += kArmourEnd;
    out += "\r\n";
    return out;
}

std::vector<std::uint8_t> dearmourBytes(std::string_view message) {
    if (const auto begin = message.find(kArmourBegin); begin != std::string_view::npos) {
        message.remove_prefix(begin + kArmourBegin.size());
    }
    // The search starts after the begin marker, so an end marker standing before it is ignored.
    if (const auto end = message.find(kArmourEnd); end != std::string_view::npos) {
        message = message.substr(0, end);
    }
    std::string digits;
    digits.reserve(message.size());
    for (char c : message) {
        // Only line breaks go; a space stays and takes a place in a pair, which shifts the pairs
        // after it.
        if (c != '\r' && c != '\n') {
            digits += c;
        }
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2 + 1);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(readPair(std::string_view(digits).substr(i, 2)));
    }
    return bytes;
}

std::unique_ptr<engine::IPasswordKey> textMessageKey(const SecureBuffer& password, const SystemConfig* config,
                                                     std::uint32_t iterations) {
    const SecureBuffer& effective =
        !password.empty() ? password
                          : (config != nullptr ? *config : SystemConfig::instance()).textPassword();
    return engine::PasswordKey::derive(effective.view(), engine::KeyPurpose::TextMessage, iterations);
}

std::optional<std::string> encryptText(std::string_view text, const engine::IPasswordKey& key) {
    SecureBuffer plain = textPlaintext(text);
    if (!key.encrypt(plain.data(), plain.size())) {
        return std::nullopt;
    }
    return armourBytes(plain.span());
}

std::optional<std::string> decryptText(std::string_view message, const engine::IPasswordKey& key) {
    std::vector<std::uint8_t> bytes = dearmourBytes(message);
    SecureBuffer buffer(bytes.data(), bytes.size());
    if (!key.decrypt(buffer.data(), buffer.size())) {
        return std::nullopt;
    }
    if (buffer.empty()) {
        return std::string();
    }
    const auto* text = reinterpret_cast<const char*>(buffer.data());
    // The length is bounded by the buffer because a wrong password may leave no zero byte in it.
    return std::string(text, strnlen(text, buffer.size()));
}

} // namespace vx::utilities
