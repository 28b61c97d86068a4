#pragma once

#include "platform/system/ServiceManager.h"

#include <string>
#include <vector>

// The package's install and removal step: registers and starts the helper service, or
// stops and deletes it. Its only output is the exit code.
namespace vx::installer {

inline constexpr const char* kInstalledServiceName = "VaultexService";

// "VaultexSrv" on an unknown machine or the 32-bit x86 family, else "VaultexSrv64".
[[nodiscard]] std::string serviceProgramFor(const std::string& machine);

// args: the command-line arguments without the program name. Returns the exit code.
[[nodiscard]] int runSetupBridge(const std::vector<std::string>& args, const std::string& executable,
                                 const std::string& machine, platform::ServiceManager& manager);

} // namespace vx::installer
