#pragma once

#include <cstdint>
#include <string>

namespace vx::engine {

// Where the driver daemon and the service keep what the engine looks at. Each follows the
// same environment overrides as the daemons, so that tests run private instances:
//   VAULTEX_RUNTIME_DIR (default /run/vaultex): the control socket, volumes/, letters/
//   VAULTEX_MOUNT_ROOT (default /media/vaultex): a letter X is mounted at <root>/X
//   VAULTEX_CHANNEL_PREFIX: prefix of the service channels' objects (read by the channel)
struct EnginePaths {
    [[nodiscard]] static std::string runtimeDirectory();
    [[nodiscard]] static std::string mountRoot();
    [[nodiscard]] static std::string controlSocketPath();
    // The control device's base name as the service expects it ("VaultexControl"): the
    // service opens "<base>0".
    [[nodiscard]] static std::string controlBaseName();
    // The volume file that the driver serves for a slot: the device a letter is given to.
    [[nodiscard]] static std::string volumeFile(std::uint32_t slot);
    [[nodiscard]] static std::string mountPoint(char letter);
    [[nodiscard]] static std::string letterLink(char letter);
};

} // namespace vx::engine
