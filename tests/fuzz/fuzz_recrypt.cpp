// Re-encryption with arbitrary cipher ids, keys, pass phrases, positions and lengths. Besides
// crashes it checks the transform's promises: a refused call leaves the buffer untouched, and
// re-encrypting back from the target to the source restores the original bytes.
#include "common/ByteOrder.h"
#include "common/crypto/VolumeCrypto.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace vx;
using namespace vx::crypto;

// Reads the input front to back; runs dry into zeros.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    std::vector<std::uint8_t> bytes(std::size_t count) {
        std::vector<std::uint8_t> out;
        while (out.size() < count && m_offset < m_size) {
            out.push_back(m_data[m_offset++]);
        }
        return out;
    }
    std::vector<std::uint8_t> rest() { return bytes(m_size - m_offset); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

// Either a cipher keyed through DeriveVolumeKey, or one keyed directly with any length (which
// may leave it unkeyed), or none for ids without a cipher.
std::unique_ptr<BlockCipher> makeCipher(Reader& in) {
    const std::uint8_t id = in.byte() % 10;
    const std::uint8_t how = in.byte();
    auto cipher = createCipher(id);
    if (!cipher) {
        return nullptr;
    }
    if ((how & 1) != 0) {
        const auto phrase = in.bytes(how >> 2);
        std::array<std::uint8_t, kKeyMaterialSize> material{};
        const auto bytes = in.bytes(material.size());
        std::copy(bytes.begin(), bytes.end(), material.begin());
        const SecureBuffer pass(phrase.data(), phrase.size());
        const SecureBuffer fallback = SecureBuffer::fromText("Fz0!fz0!");
        DeriveVolumeKey(*cipher, (how & 2) != 0 ? &pass : nullptr, material, &fallback);
    } else {
        const auto key = in.bytes(how >> 1);
        (void)cipher->setKey(key.data(), key.size());
    }
    return cipher;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    auto source = makeCipher(in);
    auto target = makeCipher(in);
    const auto positionBytes = in.bytes(8);
    std::array<std::uint8_t, 8> raw{};
    std::copy(positionBytes.begin(), positionBytes.end(), raw.begin());
    const std::uint64_t position = loadLe64(raw.data());
    const std::vector<std::uint8_t> original = in.rest();

    std::vector<std::uint8_t> buffer = original;
    if (!recryptBuffer(buffer.data(), buffer.size(), position, source.get(), target.get())) {
        if (buffer != original) {
            std::abort(); // a refused re-encryption changed the data
        }
        return 0;
    }
    if (!recryptBuffer(buffer.data(), buffer.size(), position, target.get(), source.get()) ||
        buffer != original) {
        std::abort(); // the way back did not restore the data
    }
    return 0;
}
