// Feeds arbitrary bytes to the encrypted-file reader: it must refuse what it cannot read
// without reading or writing out of bounds, and never write more than the records allow.
#include "app/utilities/EncryptedFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class MemorySource : public vx::utilities::IByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t read(std::uint8_t* buffer, std::size_t length) override {
        const std::size_t n = length < m_size - m_at ? length : m_size - m_at;
        if (n != 0) {
            std::memcpy(buffer, m_data + m_at, n);
        }
        m_at += n;
        return n;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

class CountingSink : public vx::utilities::IByteSink {
public:
    bool write(const std::uint8_t*, std::size_t length) override {
        if (length > vx::utilities::kFileChunkSize) {
            __builtin_trap();
        }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vx::SystemConfig config = vx::SystemConfig::builtIn();
    static const vx::SecureBuffer password = vx::SecureBuffer::fromText("fuzz");
    MemorySource source(data, size);
    CountingSink sink;
    vx::utilities::NullProgress progress;
    (void)vx::utilities::decryptStream(source, sink, password, progress,
                                       vx::utilities::FileToolOptions{{}, &config});
    return 0;
}
