// VaultexKrnl: the Vaultex volume driver as a daemon. Runs in the foreground (under systemd
// or by hand) as root; SIGTERM, SIGINT or SIGHUP unload it.
#include "channels/DriverControlClient.h"
#include "driver/daemon/ControlServer.h"
#include "driver/daemon/DriverHost.h"
#include "driver/daemon/EdgeGuard.h"
#include "driver/daemon/VolumeFileSystem.h"
#include "platform/kernel/Registry.h"
#include "platform/system/FuseConnection.h"
#include "platform/system/ProcessSignals.h"
#include "platform/system/TrustedFolder.h"
#include "platform/system/UnixSocket.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kAdmittedGroup = "vaultex";
constexpr std::uint32_t kDefaultFuseRequestTimeout = 120; // seconds

void usage() {
    std::fprintf(stderr,
                 "usage: VaultexKrnl [--runtime-dir DIR] [--config FILE]\n"
                 "       VaultexKrnl --release [--runtime-dir DIR]\n"
                 "Serves the Vaultex volumes. DIR defaults to $VAULTEX_RUNTIME_DIR or /run/vaultex,\n"
                 "FILE to $VAULTEX_KRNL_CONFIG or /etc/vaultex/VaultexKrnl.conf.\n"
                 "--release aborts the volumes of a daemon that no longer answers and detaches them.\n");
}

// A control name becomes a file name in the runtime directory: one plain component only.
bool validControlName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() < 100;
}

std::uint32_t configuredRequestTimeout(const std::string& configPath) {
    auto value = vx::kernel::readRegistryValue(configPath + "\\Options", "FuseRequestTimeout");
    if (value && value->type == vx::kernel::RegistryType::Number && value->data.size() == 4) {
        return static_cast<std::uint32_t>(value->data[0]) |
               (static_cast<std::uint32_t>(value->data[1]) << 8) |
               (static_cast<std::uint32_t>(value->data[2]) << 16) |
               (static_cast<std::uint32_t>(value->data[3]) << 24);
    }
    return kDefaultFuseRequestTimeout;
}

// Creates or repairs one of the daemon's folders; a folder it did not make safe (another
// user's, a link, below a folder others may change) stops the daemon with the reason.
bool prepareFolder(const std::string& folder, std::uint32_t gid, std::uint32_t mode) {
    std::string where;
    if (auto error = vx::platform::prepareTrustedFolder(folder, gid, mode, &where)) {
        std::fprintf(stderr, "VaultexKrnl: cannot prepare %s: %s\n", where.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

int release(const std::string& volumesDir) {
    if (auto error = vx::platform::forceReleaseFuseMount(volumesDir)) {
        std::fprintf(stderr, "VaultexKrnl: cannot release %s: %s\n", volumesDir.c_str(),
                     error.message().c_str());
        return 1;
    }
    std::fprintf(stderr, "VaultexKrnl: released %s\n", volumesDir.c_str());
    return 0;
}

int serve(int argc, char** argv) {
    std::string runtimeDir = vx::platform::defaultRuntimeDirectory();
    std::string configPath = vx::platform::defaultDriverConfigPath();
    bool releaseOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--runtime-dir" && i + 1 < argc) {
            runtimeDir = argv[++i];
        } else if (argument == "--config" && i + 1 < argc) {
            configPath = argv[++i];
        } else if (argument == "--release") {
            releaseOnly = true;
        } else {
            usage();
            return argument == "--help" ? 0 : 2;
        }
    }
    const std::string volumesDir = runtimeDir + "/volumes";
    if (releaseOnly) {
        return release(volumesDir);
    }

    vx::platform::blockTerminationSignals();

    std::uint32_t admittedGroup = 0;
    if (vx::platform::lookupGroupId(kAdmittedGroup, admittedGroup)) {
        std::fprintf(stderr, "VaultexKrnl: group %s does not exist; only root may use the driver\n",
                     kAdmittedGroup);
        admittedGroup = 0;
    }
    // The runtime folder is root's and writable by nobody else (members reach the socket
    // through its own mode), so no member can rename the socket or put a name in its place.
    if (!prepareFolder(runtimeDir, admittedGroup, 0750)) {
        return 1;
    }

    vx::daemon::DriverHost host;
    if (vx::NtStatus status = host.load(configPath); !vx::ntSuccess(status)) {
        std::fprintf(stderr, "VaultexKrnl: the driver did not load (status 0x%08X)\n", status);
        return 1;
    }
    const std::string controlName = host.controlName();
    if (!validControlName(controlName)) {
        std::fprintf(stderr, "VaultexKrnl: DeviceControlName \"%s\" cannot name a socket\n",
                     controlName.c_str());
        return 1;
    }
    const std::string socketPath = runtimeDir + "/" + controlName;
    {
        vx::platform::UnixSocket probe;
        if (!vx::platform::UnixSocket::connect(socketPath, probe)) {
            std::fprintf(stderr, "VaultexKrnl: another daemon serves %s\n", socketPath.c_str());
            return 1;
        }
    }
    // Volumes left by a daemon that died: their connection is dead; clear the mount point.
    if (std::uint32_t stale = 0; !vx::platform::findFuseConnection(volumesDir, stale)) {
        (void)vx::platform::abortFuseConnection(stale);
        (void)vx::platform::detachMount(volumesDir);
    }
    if (!prepareFolder(volumesDir, 0, 0755)) {
        return 1;
    }

    // The kernel's time limit for FUSE requests is read when a connection is made: set it for
    // ours, then give the machine its own setting back.
    vx::daemon::VolumeFileSystem volumes(host);
    std::error_code mounted;
    std::uint32_t timeLimit = 0;
    {
        vx::platform::FuseRequestTimeoutScope timeout(configuredRequestTimeout(configPath));
        mounted = volumes.start(volumesDir);
        timeLimit = timeout.effectiveSeconds();
    }
    if (mounted) {
        std::fprintf(stderr, "VaultexKrnl: cannot serve the volumes at %s: %s\n", volumesDir.c_str(),
                     mounted.message().c_str());
        return 1;
    }

    vx::daemon::ControlServer server(host, admittedGroup);
    if (auto error = server.start(socketPath)) {
        std::fprintf(stderr, "VaultexKrnl: cannot listen on %s: %s\n", socketPath.c_str(),
                     error.message().c_str());
        volumes.stop();
        return 1;
    }
    std::fprintf(stderr,
                 "VaultexKrnl: ready: control %s, volumes %s (FUSE connection %u, request time limit %s)\n",
                 socketPath.c_str(), volumesDir.c_str(), volumes.connection(),
                 timeLimit != 0 ? (std::to_string(timeLimit) + " s").c_str() : "none");

    int signal = vx::platform::waitForTerminationSignal();
    std::fprintf(stderr, "VaultexKrnl: %s: unloading\n", strsignal(signal));
    server.stop();  // no new control requests; the socket is gone
    host.unload();  // workers stopped, volumes unmounted, queued requests cancelled
    volumes.stop(); // FUSE file system unmounted (aborted if still held open)
    std::fprintf(stderr, "VaultexKrnl: unloaded\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // An exception that escapes the start or the serving stops the daemon with its reason.
    int status = 1;
    (void)vx::daemon::runGuarded("the daemon", [&] { status = serve(argc, argv); });
    return status;
}
