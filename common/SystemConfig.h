#pragma once

#include "common/CipherId.h"
#include "common/SecureBuffer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// The built-in values that are really configuration: the defaults that stand in for an
// empty password, the fixed pass phrases of the header backup and the file tool, and the
// file tool's key material. Each is read from the system configuration file
// (/etc/vaultex/vaultex.conf, or the file named by VAULTEX_CONFIG) and falls back to a
// built-in value that never changes: data made with these values must stay readable.
//
// File format: "Name = value" lines; blank lines, "#" and ";" comments and "[Section]"
// lines are ignored. FileToolKeyMaterial is 112 hexadecimal digits.
class SystemConfig {
public:
    static constexpr const char* kDefaultPath = "/etc/vaultex/vaultex.conf";
    static constexpr const char* kPathVariable = "VAULTEX_CONFIG";

    // Built-in values (see docs/configuration.md).
    static constexpr const char* kBuiltInKeyPassPhrase = "Vx7#qL2m";                  // 8 characters
    static constexpr const char* kBuiltInHeaderPassword = "Hq4!zR8w";                 // 8 characters
    static constexpr const char* kBuiltInHeaderBackupPassPhrase = "Bk2@nV9#tS5$xW3q"; // 16 characters
    static constexpr const char* kBuiltInFileToolPassPhrase = "Ft6%jP1&mC8*rY4k";     // 16 characters
    static constexpr const char* kBuiltInTextPassword = "Tx4Vq8Lm2R";                 // 10 letters and digits
    static constexpr const char* kBuiltInFileToolKeyMaterial =
        "65c97c77e05ae3c3c0d26c4a4b0b8849fa49b5d629d9651025919e83eb055b6a"
        "748c60db29f40efc133dd23b3ecdc5cf39276015c9e9a720";

    // The configuration of this process, read once on first use from the file named by
    // VAULTEX_CONFIG or the default path. A missing file gives the built-in values.
    static const SystemConfig& instance();

    // Reads a configuration file; a missing file gives the built-in values. Invalid
    // entries keep the built-in value and are listed in problems().
    static SystemConfig load(const std::string& path);
    static SystemConfig builtIn();

    [[nodiscard]] const SecureBuffer& defaultKeyPassPhrase() const { return m_keyPassPhrase; }
    [[nodiscard]] const SecureBuffer& defaultHeaderPassword() const { return m_headerPassword; }
    [[nodiscard]] const SecureBuffer& headerBackupPassPhrase() const { return m_headerBackupPassPhrase; }
    [[nodiscard]] const SecureBuffer& fileToolPassPhrase() const { return m_fileToolPassPhrase; }
    [[nodiscard]] const SecureBuffer& fileToolKeyMaterial() const { return m_fileToolKeyMaterial; }
    [[nodiscard]] const SecureBuffer& textPassword() const { return m_textPassword; }

    // Human-readable descriptions of entries that were ignored.
    [[nodiscard]] const std::vector<std::string>& problems() const { return m_problems; }

private:
    SecureBuffer m_keyPassPhrase;
    SecureBuffer m_headerPassword;
    SecureBuffer m_headerBackupPassPhrase;
    SecureBuffer m_fileToolPassPhrase;
    SecureBuffer m_fileToolKeyMaterial;
    SecureBuffer m_textPassword;
    std::vector<std::string> m_problems;
};

} // namespace vx
