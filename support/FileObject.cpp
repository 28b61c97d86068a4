/*
 * Reads or writes one file, with optional scrambling. For reading, the open methods point m_data
 * and m_size at a mapping, a data source or the caller's block, and read copies from there at
 * m_position; writing goes straight to m_file. The string methods sit on read and write, so
 * scrambling covers their length headers too. Reader and writer must set the same key at the same
 * byte, as the key position advances with each byte passed.
 */
#include "support/FileObject.h"

#include "common/ByteOrder.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace ToralUtilities {

FileObject::~FileObject() {
    FileObject::close();
}

bool FileObject::openSource(DataSource* source) {
    // Closing may drop the last reference to the earlier source, so a caller who passes that same
    // source again must hold a reference of its own.
    close();
    if (m_mode != kRead || source == nullptr) {
        return false;
    }
    const std::uint8_t* data = source->data();
    if (data == nullptr) {
        return false;
    }
    source->addRef();
    m_source = source;
    m_data = data;
    m_size = source->size();
    return true;
}

bool FileObject::openMemory(std::uint32_t mode, const void* data, std::uint32_t size) {
    close();
    if (mode != kRead) {
        return false;
    }
    m_mode = mode;
    m_data = static_cast<const std::uint8_t*>(data);
    m_size = size;
    return true;
}

bool FileObject::open(std::uint32_t mode, const std::string& path) {
    close();
    m_mode = mode;
    if (mode == kRead) {
        std::uint64_t size = 0;
        if (vx::platform::FileHandle::openRead(path, m_file) || m_file.size(size) ||
            size > std::numeric_limits<std::uint32_t>::max() ||
            vx::platform::MappedView::map(m_file, static_cast<std::size_t>(size), m_mapping)) {
            close(); // an empty file cannot be mapped
            return false;
        }
        m_size = static_cast<std::uint32_t>(size);
        m_data = m_mapping.data();
        return true;
    }
    if (vx::platform::FileHandle::createWrite(path, m_file)) {
        return false;
    }
    m_size = 0;
    return true;
}

std::uint32_t FileObject::length() const {
    return m_size;
}

// Keeps m_size, m_mode and the key; the key position goes back to 0, so the next file is scrambled
// with the same key from its start. m_data is cleared because the mapping or source behind it may
// be gone.
void FileObject::close() {
    m_mapping.unmap();
    m_file.close();
    if (m_source != nullptr) {
        std::exchange(m_source, nullptr)->release();
    }
    m_position = 0;
    m_data = nullptr;
    m_scramblePosition = 0;
}

bool FileObject::read(void* destination, std::uint32_t n) {
    // m_position moves only by amounts checked here, so it stays within m_size and the subtraction
    // does not wrap. With size 10 and position 8, a request for 3 fails because 3 > 2.
    if (m_data == nullptr || n > m_size - m_position || m_position > m_size) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::memcpy(out, m_data + m_position, n);
    if (m_scrambling) {
        scramble(out, n);
    }
    m_position += n;
    return true;
}

bool FileObject::write(const void* source, std::uint32_t n) {
    if (!m_file.isOpen() || m_mode != kWrite) {
        return false;
    }
    if (!m_scrambling) {
        return !m_file.writeAll(source, n);
    }
    constexpr std::uint32_t kStackScratch = 5000;
    std::array<std::uint8_t, kStackScratch> small;
    std::vector<std::uint8_t> large;
    std::uint8_t* scratch = small.data();
    if (n > kStackScratch) {
        large.resize(n);
        scratch = large.data();
    }
    // The caller's bytes are const, so scrambling works on a copy.
    std::memcpy(scratch, source, n);
    scramble(scratch, n);
    return !m_file.writeAll(scratch, n);
}

bool FileObject::readString(std::string& out) {
    // Both positions are saved because reading the header moves them. If it announces 100 bytes
    // and 20 remain, both go back to the header, so another try unscrambles it the same way.
    const std::uint32_t position = m_position;
    const std::uint32_t scramblePosition = m_scramblePosition;
    std::uint8_t header[4];
    if (!read(header, sizeof header)) {
        return false;
    }
    const std::uint32_t length = vx::loadLe32(header);
    // Checked before allocating: a damaged length must not ask for gigabytes.
    if (length > m_size - m_position) {
        m_position = position;
        m_scramblePosition = scramblePosition;
        return false;
    }
    std::string text(length, '\0');
    if (!read(text.data(), length)) {
        m_position = position;
        m_scramblePosition = scramblePosition;
        return false;
    }
    out = std::move(text);
    return true;
}

bool FileObject::writeString(const std::string& text) {
    return writeString(std::string_view(text));
}

bool FileObject::writeString(const char* text) {
    return writeString(text == nullptr ? std::string_view() : std::string_view(text));
}

bool FileObject::writeString(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    std::uint8_t header[4];
    vx::storeLe32(header, static_cast<std::uint32_t>(text.size()));
    return write(header, sizeof header) && write(text.data(), static_cast<std::uint32_t>(text.size()));
}

std::string FileObject::readString() {
    std::string text;
    if (!readString(text)) {
        return {};
    }
    return text;
}

bool FileObject::writeString(const std::u8string& text) {
    return writeString(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void FileObject::setKey(const char* key) {
    if (key == nullptr || key[0] == '\0') {
        m_scrambling = false;
        return;
    }
    m_key = key;
    m_keyLength = static_cast<std::uint32_t>(m_key.size());
    m_scramblePosition = 0;
    m_scrambling = true;
}

bool FileObject::isEnd() const {
    return m_position >= m_size;
}

// The key position p wraps at the key's length. With key "AB", p = 0 gives 0x41 and p = 1 gives
// (0x42 << 1) + 1 = 0x85, then p is 0 again. XOR undoes itself, so one pass serves read and write,
// and how the bytes are split into calls makes no difference.
void FileObject::scramble(std::uint8_t* bytes, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t p = m_scramblePosition;
        const auto k = static_cast<std::uint32_t>(static_cast<unsigned char>(m_key[p]));
        bytes[i] ^= static_cast<std::uint8_t>(((k << (p % 8)) + p) & 0xff);
        if (++m_scramblePosition >= m_keyLength) {
            m_scramblePosition = 0;
        }
    }
}

} // namespace ToralUtilities
