#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::kernel {

// The driver's registry, kept in a configuration file. A key path is "<file>\<section>":
// the driver loaded with the registry path /etc/vaultex/VaultexKrnl.conf reads its
// "Options" key from the section [Options] of that file. Values are written as in
// exported registry files:
//   Name = text            a text (REG_SZ); surrounding double quotes are removed
//   Name = dword:0000002a  a 32-bit number (REG_DWORD), hexadecimal
//   Name = hex:01,02,ff    binary (REG_BINARY)
// Blank lines and lines starting with '#' or ';' are ignored; names are case-insensitive.
inline constexpr const char* kDefaultDriverRegistryPath = "/etc/vaultex/VaultexKrnl.conf";

enum class RegistryType : std::uint32_t { Text = 1, Binary = 3, Number = 4 }; // REG_SZ, _BINARY, _DWORD

struct RegistryValue {
    RegistryType type = RegistryType::Text;
    std::vector<std::uint8_t> data; // text without terminator; number as 4 little-endian bytes
    [[nodiscard]] std::string text() const { return {data.begin(), data.end()}; }
};

// Reads one value; std::nullopt when the file, the section or the value is missing or the
// value cannot be read.
[[nodiscard]] std::optional<RegistryValue> readRegistryValue(std::string_view keyPath,
                                                             std::string_view valueName);

} // namespace vx::kernel
