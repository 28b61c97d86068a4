#pragma once

#include <cstddef>
#include <cstdint>

namespace vx::engine {

// What a password-derived key protects. Each purpose stretches the password with its own
// fixed salt, so one password gives unrelated keys for header slots, header backups and
// text messages.
enum class KeyPurpose {
    HeaderSlot,
    HeaderBackup,
    TextMessage,
};

// A password stretched once and ready for many buffers (the five slots of a header search,
// the chunks of a message). Wipes its key when destroyed.
//
// encrypt/decrypt work in place on any length that is a multiple of 8 bytes (0 does
// nothing); the output has the input's length. Other lengths fail and leave the buffer
// untouched. The cipher is deterministic: the same password, purpose and input always give
// the same output.
class IPasswordKey {
public:
    virtual ~IPasswordKey() = default;
    [[nodiscard]] virtual bool encrypt(std::uint8_t* data, std::size_t length) const = 0;
    [[nodiscard]] virtual bool decrypt(std::uint8_t* data, std::size_t length) const = 0;
};

} // namespace vx::engine
