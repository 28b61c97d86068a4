#pragma once

#include "platform/system/ServiceManager.h"
#include "service/DriverLink.h"

#include <string>

// Makes sure the volume driver (the VaultexKrnl daemon) runs before the service serves
// requests: find its control device, else start its service, else create and start it.
namespace vx::service {

struct DriverSettings {
    std::string serviceName = "VaultexKrnl"; // [General] DriverServiceName of settings.ini
    std::string imagePath;                   // <service folder>/drv/vx32 or vx64
    std::string controlBaseName = "VaultexControl";
    std::string controlDevice = "VaultexControl0"; // the whole name the driver listens on
};

// "vx32" for an unknown machine or the 32-bit x86 family, "vx64" for every other machine.
[[nodiscard]] std::string architectureTag(const std::string& machine);

// Reads settings.ini in serviceFolder and the driver's options file (VAULTEX_KRNL_CONFIG or
// /etc/vaultex/VaultexKrnl.conf, [Options] DeviceControlName).
[[nodiscard]] DriverSettings readDriverSettings(const std::string& serviceFolder, const std::string& machine);

// One "Name=value" of a section of an INI file; empty when the file, section or key is missing.
[[nodiscard]] std::string readIniValue(const std::string& path, const std::string& section,
                                       const std::string& key);

// Starts the driver when its control device cannot be opened; true once it can be opened.
// waitMs: how long a just-started driver may take to open its control device.
[[nodiscard]] bool startDriver(const DriverSettings& settings, platform::ServiceManager& manager,
                               DriverLink& driver, int waitMs = 10000);

} // namespace vx::service
