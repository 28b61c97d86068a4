#include "service/DriverStartup.h"

#include "platform/system/HostInfo.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vx::service {
namespace {

std::string trim(const std::string& s) {
    auto begin = s.find_first_not_of(" \t\r\n");
    auto end = s.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : s.substr(begin, end - begin + 1);
}

bool canOpen(DriverLink& driver, const std::string& device) {
    return driver.isPresent(device);
}

} // namespace

std::string architectureTag(const std::string& machine) {
    return machine.empty() || platform::isX86Family32(machine) ? "vx32" : "vx64";
}

std::string readIniValue(const std::string& path, const std::string& section, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        auto equals = line.find('=');
        if (inSection && equals != std::string::npos && trim(line.substr(0, equals)) == key) {
            return trim(line.substr(equals + 1));
        }
    }
    return {};
}

DriverSettings readDriverSettings(const std::string& serviceFolder, const std::string& machine) {
    DriverSettings settings;
    std::string name = readIniValue(serviceFolder + "/settings.ini", "General", "DriverServiceName");
    if (!name.empty() && name.size() < 1024) {
        settings.serviceName = name;
    }
    settings.imagePath = serviceFolder + "/drv/" + architectureTag(machine);

    const char* configured = std::getenv("VAULTEX_KRNL_CONFIG");
    std::string options =
        configured != nullptr && *configured != '\0' ? configured : "/etc/vaultex/VaultexKrnl.conf";
    std::string control = readIniValue(options, "Options", "DeviceControlName");
    if (!control.empty() && control.size() < 1024 && isPlainControlName(control)) {
        // The driver takes the value as its control device's whole name; the engine's
        // requests carry a base name to which "0" is appended. A name ending in "0" serves
        // both; any other is used whole here, and requests must then carry it without "0".
        settings.controlDevice = control;
        settings.controlBaseName = control.back() == '0' ? control.substr(0, control.size() - 1) : control;
    }
    return settings;
}

bool startDriver(const DriverSettings& settings, platform::ServiceManager& manager, DriverLink& driver,
                 int waitMs) {
    if (canOpen(driver, settings.controlDevice)) {
        return true;
    }
    if (manager.start(settings.serviceName)) {
        platform::ServiceDefinition definition;
        definition.name = settings.serviceName;
        definition.displayName = settings.serviceName;
        definition.binaryPath = settings.imagePath;
        definition.startType = platform::StartType::Automatic;
        (void)manager.create(definition);
        (void)manager.start(settings.serviceName);
    }
    // A daemon opens its control device a moment after it starts, unlike a kernel driver
    // whose start returns once its devices exist: give it a little while.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (canOpen(driver, settings.controlDevice)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace vx::service
