#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace vx::crypto {

// A fast stream of unpredictable bytes: AES-256 in counter mode under a fresh random key
// and counter taken from the system source. For filling large buffers (overwriting files)
// where reading the system source for every byte would be slow; not for keys.
// One thread at a time.
class KeyStream {
public:
    // Keys itself from randomBytes (throws RandomSourceError when the source fails).
    KeyStream();
    KeyStream(const KeyStream&) = delete;
    KeyStream& operator=(const KeyStream&) = delete;
    ~KeyStream();

    // A stream with a given 32-byte key and 16-byte initial counter (big-endian), for
    // known-answer tests.
    KeyStream(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 16> counter);

    // The next out.size() bytes of the stream.
    void fill(std::span<std::uint8_t> out);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace vx::crypto
