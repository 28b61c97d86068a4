// Feeds arbitrary text to the armour decoder and the text decrypter: whatever is pasted,
// decoding must stay within its input and the result within the decrypted bytes.
#include "app/utilities/TextArmour.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vx::SystemConfig config = vx::SystemConfig::builtIn();
    static const auto key = vx::utilities::textMessageKey(vx::SecureBuffer::fromText("fuzz"), &config, 1);
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const auto bytes = vx::utilities::dearmourBytes(message);
    if (bytes.size() > size / 2 + 1) {
        __builtin_trap();
    }
    const auto text = vx::utilities::decryptText(message, *key);
    if (text && text->size() > bytes.size()) {
        __builtin_trap();
    }
    return 0;
}
