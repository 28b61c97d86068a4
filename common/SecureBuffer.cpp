/*
 * Manages one heap block that is zeroed before it is freed. Destruction, move assignment and
 * resizing all go through clear(), which needs m_size intact to wipe the whole block.
 */
#include "common/SecureBuffer.h"

#include <cstring>
#include <new>
#include <string.h>
#include <utility>

namespace vx {

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) {
        explicit_bzero(data, size);
    }
}

SecureBuffer::SecureBuffer(std::size_t size) {
    resize(size);
}

SecureBuffer::SecureBuffer(const void* data, std::size_t size) {
    resize(size);
    if (size != 0) {
        std::memcpy(m_data, data, size);
    }
}

SecureBuffer SecureBuffer::fromText(std::string_view text) {
    return {text.data(), text.size()};
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
    if (this != &other) {
        // The old block must be wiped before its pointer is overwritten; the self check above
        // keeps a self-move from erasing the contents.
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecureBuffer::~SecureBuffer() {
    clear();
}

void SecureBuffer::clear() {
    secureWipe(m_data, m_size);
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}

void SecureBuffer::resize(std::size_t size) {
    // Old contents are not carried over. If the allocation throws, the buffer is left empty.
    clear();
    if (size != 0) {
        m_data = new std::uint8_t[size]();
        m_size = size;
    }
}

} // namespace vx
