/*
 * Turns one command-line action into calls on the service manager and reduces their outcome to 0
 * or 1. Installing stops, creates and starts the service, and the start alone decides the result;
 * uninstalling stops and removes it, and the removal decides. A wrong number of arguments or an
 * unknown action gives 1 before the manager is called.
 */
#include "installer/SetupBridge.h"

#include "platform/system/HostInfo.h"

namespace vx::installer {

std::string serviceProgramFor(const std::string& machine) {
    return machine.empty() || platform::isX86Family32(machine) ? "VaultexSrv" : "VaultexSrv64";
}

int runSetupBridge(const std::vector<std::string>& args, const std::string& executable,
                   const std::string& machine, platform::ServiceManager& manager) {
    if (args.size() != 1) {
        return 1;
    }
    const std::string& action = args.front();
    if (action == "on_install") {
        // The stop is not waited for: over a running service the start then fails (1).
        (void)manager.stop(kInstalledServiceName);
        platform::ServiceDefinition definition;
        definition.name = kInstalledServiceName;
        definition.displayName = kInstalledServiceName;
        // The service program has to lie beside the executable: "/pkg/SetupBridge" on x86_64 gives
        // "/pkg/VaultexSrv64".
        definition.binaryPath = platform::folderOf(executable) + "/" + serviceProgramFor(machine);
        definition.startType = platform::StartType::Automatic;
        (void)manager.create(definition); // an existing service stays as it is
        // The manager's result tests true on failure, hence 1 for true.
        return manager.start(kInstalledServiceName) ? 1 : 0;
    }
    if (action == "on_uninstall") {
        (void)manager.stop(kInstalledServiceName);
        return manager.remove(kInstalledServiceName) ? 1 : 0;
    }
    return 1;
}

} // namespace vx::installer
