/*
 * Turns a password and an optional keyfile into one 32-byte password. combinePasswordWithKeyfile
 * stores the plain password as the result first, reads the file through a 2048-byte buffer, passes
 * its chunks to foldChunk and replaces the result only after the whole file is folded in. Each
 * earlier return therefore leaves the password as entered.
 */
#include "app/container/KeyfilePassword.h"

#include "common/crypto/Sha256.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace vx::gui {
namespace {

constexpr std::size_t kChunk = 32;

// length must be at most 32, since the copy checks no bound. Bytes past length stay zero: a
// 33-byte file folds as one full chunk, then one byte followed by 31 zeros.
void foldChunk(std::uint8_t* accumulator, const std::uint8_t* chunk, std::size_t length) {
    std::array<std::uint8_t, kChunk> padded{};
    std::copy(chunk, chunk + length, padded.begin());
    const crypto::Sha256Digest digest = crypto::sha256(padded);
    for (std::size_t i = 0; i < kChunk; ++i) {
        accumulator[i] ^= digest[i];
    }
    secureWipe(padded.data(), padded.size());
}

} // namespace

// password must not view into result, which is replaced at once while password is read again near
// the end.
KeyfileStatus combinePasswordWithKeyfile(std::string_view password, const std::string& keyfilePath,
                                         SecureBuffer& result) {
    result = SecureBuffer(password.data(), password.size());
    if (keyfilePath.empty()) {
        return KeyfileStatus::NotGiven;
    }
    std::error_code error;
    const auto status = std::filesystem::status(keyfilePath, error);
    if (!std::filesystem::exists(status)) {
        return KeyfileStatus::Missing;
    }
    // Only a regular file: a device or a pipe would never end or would change between uses.
    if (!std::filesystem::is_regular_file(status)) {
        return KeyfileStatus::Unreadable;
    }
    std::ifstream in(keyfilePath, std::ios::binary);
    if (!in) {
        return KeyfileStatus::Unreadable;
    }
    SecureBuffer accumulator(kChunk);
    SecureBuffer buffer(64 * kChunk);
    std::size_t pending = 0; // bytes of an incomplete chunk at the start of buffer
    for (;;) {
        in.read(reinterpret_cast<char*>(buffer.data() + pending),
                static_cast<std::streamsize>(buffer.size() - pending));
        const auto got = static_cast<std::size_t>(in.gcount());
        // Only a real read error sets bad(); a short read at the end of the file still delivers
        // its bytes.
        if (in.bad()) {
            return KeyfileStatus::Unreadable;
        }
        const std::size_t available = pending + got;
        std::size_t used = 0;
        while (available - used >= kChunk) {
            foldChunk(accumulator.data(), buffer.data() + used, kChunk);
            used += kChunk;
        }
        // With 70 bytes available, used ends at 64 and the remaining 6 move to the front, where
        // the next read continues the chunk.
        pending = available - used;
        std::copy(buffer.data() + used, buffer.data() + available, buffer.data());
        if (got == 0 || in.eof()) {
            break;
        }
    }
    if (pending > 0) {
        foldChunk(accumulator.data(), buffer.data(), pending);
    }
    if (!password.empty()) {
        for (std::size_t i = 0; i < kChunk; ++i) {
            accumulator[i] ^= static_cast<std::uint8_t>(password[i % password.size()]);
        }
    }
    for (std::size_t i = 0; i < kChunk; ++i) {
        if (accumulator[i] == 0) {
            accumulator[i] = 'A';
        }
    }
    result = std::move(accumulator);
    return KeyfileStatus::Applied;
}

} // namespace vx::gui
