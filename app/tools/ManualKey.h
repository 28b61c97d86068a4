#pragma once

#include "common/CipherId.h"
#include "common/SecureBuffer.h"
#include "common/crypto/Random.h"

#include <array>
#include <cstdint>

namespace vx::tools {

// Key material built from mouse movements and clicks over the key area: every movement
// shifts one bit into the byte being built, every click completes it. The values the bits
// are mixed with come from the secure random source, and the finished 56 bytes are XORed
// with 56 fresh bytes from it, so the key is never weaker than the random source, whatever
// the mouse did.
class ManualKey {
public:
    static constexpr int kBytes = static_cast<int>(kKeyMaterialSize);

    explicit ManualKey(crypto::IRandom& random = crypto::systemRandom());

    // The cursor at (x, y) in the area's coordinates. Nothing once the key is complete.
    void move(int x, int y);
    // A button pressed at (x, y): completes the current byte and returns it; -1 once the key
    // is complete.
    int click(int x, int y);

    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] bool complete() const { return m_count >= kBytes; }
    [[nodiscard]] std::uint8_t byteAt(int index) const { return m_bytes[static_cast<std::size_t>(index)]; }
    // The 56 bytes handed to the wizard: the built bytes XOR 56 fresh random bytes, drawn once
    // when the key becomes complete. Empty before.
    [[nodiscard]] const SecureBuffer& key() const { return m_key; }

private:
    std::uint8_t randomByte();

    crypto::IRandom& m_random;
    SecureBuffer m_bytes = SecureBuffer(kKeyMaterialSize);
    SecureBuffer m_key;
    int m_count = 0;
    int m_lastX = -1;
    int m_lastY = -1;
};

} // namespace vx::tools
