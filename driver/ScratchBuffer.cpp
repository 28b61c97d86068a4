#include "driver/ScratchBuffer.h"

#include "common/SecureBuffer.h"
#include "platform/kernel/Memory.h"

namespace vx::driver {

std::uint8_t* ScratchBuffer::get(std::uint32_t length) {
    if (length <= m_capacity && m_buffer != nullptr) {
        return m_buffer;
    }
    free();
    m_buffer = static_cast<std::uint8_t*>(kernel::allocateNonPaged(length));
    m_capacity = length;
    return m_buffer;
}

void ScratchBuffer::free() {
    if (m_buffer != nullptr) {
        // Only ciphertext passes through here, but nothing of a volume outlives it.
        secureWipe(m_buffer, m_capacity);
        kernel::freeNonPaged(m_buffer);
        m_buffer = nullptr;
    }
}

} // namespace vx::driver
