/*
 * Builds the paths and names under which the engine finds the driver's and the service's objects,
 * from platform defaults and one environment variable.
 */
#include "libs/MountEngine/EnginePaths.h"

#include "channels/DriverControlClient.h"

#include <cstdlib>

namespace vx::engine {
namespace {

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset; otherwise the mount points would land
    // directly under "/".
    return value != nullptr && *value != '\0' ? value : fallback;
}

} // namespace

std::string EnginePaths::runtimeDirectory() {
    return platform::defaultRuntimeDirectory();
}

std::string EnginePaths::mountRoot() {
    return envOr("VAULTEX_MOUNT_ROOT", "/media/vaultex");
}

std::string EnginePaths::controlSocketPath() {
    return platform::defaultControlSocketPath();
}

std::string EnginePaths::controlBaseName() {
    std::string name = platform::driverControlName(platform::defaultDriverConfigPath());
    // Removes a single trailing '0', since the service appends its own: "VaultexControl0" gives
    // "VaultexControl". A name without one is returned unchanged.
    if (!name.empty() && name.back() == '0') {
        name.pop_back();
    }
    return name;
}

std::string EnginePaths::volumeFile(std::uint32_t slot) {
    // With the default runtime directory, slot 3 gives "/run/vaultex/volumes/VaultexVolume3".
    return runtimeDirectory() + "/volumes/VaultexVolume" + std::to_string(slot);
}

std::string EnginePaths::mountPoint(char letter) {
    return mountRoot() + "/" + std::string(1, letter);
}

std::string EnginePaths::letterLink(char letter) {
    return runtimeDirectory() + "/letters/" + std::string(1, letter);
}

} // namespace vx::engine
