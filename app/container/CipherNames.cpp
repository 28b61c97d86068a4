/*
 * Maps cipher ids to display names in two tables that hold the same six ids; a new cipher has to
 * be added to both, or a lookup finds its name in only one.
 */
#include "app/container/CipherNames.h"

#include "common/CipherId.h"

namespace vx::gui {

const std::map<std::uint32_t, std::string>& cipherLongNames() {
    // Callers share this one map by reference; the language lets a single thread build it while
    // others wait.
    static const std::map<std::uint32_t, std::string> names{
        {CIPHER_NONE, "None"},
        {CIPHER_AES256, "AES (Rijndael) 256 bit (Recommended)"},
        {CIPHER_BLOWFISH256, "Blowfish 256 bit"},
        {CIPHER_BLOWFISH448, "Blowfish 448 bit"},
        {CIPHER_TWOFISH256, "Twofish 256 bit"},
        {CIPHER_CAST256, "CAST 256 bit"},
    };
    return names;
}

const std::map<std::uint32_t, std::string>& cipherShortNames() {
    static const std::map<std::uint32_t, std::string> names{
        {CIPHER_NONE, "None"},
        {CIPHER_AES256, "AES (Rijndael)"},
        {CIPHER_BLOWFISH256, "Blowfish 256"},
        {CIPHER_BLOWFISH448, "Blowfish 448"},
        {CIPHER_TWOFISH256, "Twofish 256"},
        {CIPHER_CAST256, "CAST 256"},
    };
    return names;
}

} // namespace vx::gui
