/*
 * Builds each path anew from the environment at every call, with nothing cached and no folder
 * created or checked. The subfolders hang off runtimeDirectory() or stateDirectory(), so one
 * override moves them together.
 */
#include "service/ServicePaths.h"

#include <cstdlib>

namespace vx::service {
namespace {

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

} // namespace

std::string runtimeDirectory() {
    return envOr("VAULTEX_RUNTIME_DIR", "/run/vaultex");
}
std::string volumesDirectory() {
    return runtimeDirectory() + "/volumes";
}
std::string lettersDirectory() {
    return runtimeDirectory() + "/letters";
}
std::string lostDirectory() {
    return runtimeDirectory() + "/lost";
}
std::string notesDirectory() {
    return runtimeDirectory() + "/notes";
}
std::string protectionsDirectory() {
    return runtimeDirectory() + "/protections";
}
std::string mountRoot() {
    return envOr("VAULTEX_MOUNT_ROOT", "/media/vaultex");
}
std::string stateDirectory() {
    // With VAULTEX_RUNTIME_DIR=/tmp/t the state goes to /tmp/t/state, but a non-empty
    // VAULTEX_STATE_DIR still wins.
    if (const char* runtime = std::getenv("VAULTEX_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        return envOr("VAULTEX_STATE_DIR", (std::string(runtime) + "/state").c_str());
    }
    return envOr("VAULTEX_STATE_DIR", "/var/lib/vaultex");
}
std::string sharesDirectory() {
    return stateDirectory() + "/shares";
}
std::string sambaConfig() {
    return envOr("VAULTEX_SAMBA_CONF", "");
}

} // namespace vx::service
