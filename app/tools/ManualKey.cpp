/*
 * Builds key bytes from pointer movement and random bytes. Moves shift bits into the byte at
 * m_count, a click finishes that byte and advances, and the click that fills the last one derives
 * m_key. Both calls do nothing once complete() holds, which also keeps m_count from indexing past
 * m_bytes.
 */
#include "app/tools/ManualKey.h"

namespace vx::tools {

ManualKey::ManualKey(crypto::IRandom& random) : m_random(random) {}

std::uint8_t ManualKey::randomByte() {
    std::uint8_t value = 0;
    m_random.fill({&value, 1});
    return value;
}

void ManualKey::move(int x, int y) {
    if (complete()) {
        return;
    }
    // A negative m_lastX means no position yet, so the first move is measured against itself and p
    // is 0.
    if (m_lastX < 0) {
        m_lastX = x;
        m_lastY = y;
    }
    const int r = randomByte() % 255;
    // The product's remainder keeps the dividend's sign; its low byte is what counts.
    const auto p = static_cast<std::uint8_t>(((m_lastY - y) * (m_lastX - x)) % 255);
    const unsigned bit = static_cast<std::uint8_t>(p ^ static_cast<std::uint8_t>(r)) > 128 ? 1u : 0u;
    auto& current = m_bytes[static_cast<std::size_t>(m_count)];
    current = static_cast<std::uint8_t>((current << 1) | bit);
    m_lastX = x;
    m_lastY = y;
}

int ManualKey::click(int x, int y) {
    if (complete()) {
        return -1;
    }
    auto& current = m_bytes[static_cast<std::size_t>(m_count)];
    current = static_cast<std::uint8_t>(current ^ randomByte());
    const int completed = current;
    m_lastX = x;
    m_lastY = y;
    ++m_count;
    if (complete()) {
        m_key = SecureBuffer(kKeyMaterialSize);
        m_random.fill(m_key.span());
        for (std::size_t i = 0; i < kKeyMaterialSize; ++i) {
            m_key[i] = static_cast<std::uint8_t>(m_key[i] ^ m_bytes[i]);
        }
    }
    return completed;
}

} // namespace vx::tools
