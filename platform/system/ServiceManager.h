#pragma once

#include <memory>
#include <string>
#include <system_error>

// The service manager as Vaultex uses it: create, start, stop and delete a daemon by name.
// Two forms behind one interface, chosen at run time: systemd (units in /etc/systemd/system,
// driven by systemctl) where systemd is PID 1, and a plain-process form (fork/exec, a pid
// file under the runtime directory) where it is not, such as containers and CI. Both keep
// the unit file, so a service "exists" in the same way in either form.
namespace vx::platform {

enum class StartType {
    Automatic, // started at boot (multi-user.target)
    OnDemand,  // started only when asked
};

struct ServiceDefinition {
    std::string name;        // unit name without ".service"
    std::string displayName; // Description=
    std::string binaryPath;  // absolute path of the program, run without arguments
    StartType startType = StartType::Automatic;
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    // Fails with file_exists when the service already exists.
    [[nodiscard]] virtual std::error_code create(const ServiceDefinition& definition) = 0;
    [[nodiscard]] virtual std::error_code start(const std::string& name) = 0;
    // Asks the service to stop and does not wait for it.
    [[nodiscard]] virtual std::error_code stop(const std::string& name) = 0;
    // Removes the service; a running one is not stopped first. Fails when it does not exist.
    [[nodiscard]] virtual std::error_code remove(const std::string& name) = 0;
    [[nodiscard]] virtual bool exists(const std::string& name) const = 0;
    [[nodiscard]] virtual bool isRunning(const std::string& name) const = 0;
    [[nodiscard]] virtual const char* formName() const = 0;

    // The form for this machine: VAULTEX_SERVICE_MANAGER=systemd|plain forces one; otherwise
    // systemd when it runs as PID 1 (/run/systemd/system exists), else the plain form.
    [[nodiscard]] static std::unique_ptr<ServiceManager> forThisMachine();

    // Unit files live in VAULTEX_UNIT_DIR, or /etc/systemd/system.
    [[nodiscard]] static std::string unitDirectory();
    // The plain form's pid and log files: $VAULTEX_RUNTIME_DIR/services (default /run/vaultex).
    [[nodiscard]] static std::string stateDirectory();
};

[[nodiscard]] std::unique_ptr<ServiceManager> makeSystemdServiceManager(std::string unitDir);
[[nodiscard]] std::unique_ptr<ServiceManager> makePlainServiceManager(std::string unitDir,
                                                                      std::string stateDir);

// The unit file text for a definition (shared by both forms).
[[nodiscard]] std::string unitFileText(const ServiceDefinition& definition);
// ExecStart= of a unit file, or empty when there is none.
[[nodiscard]] std::string execStartOf(const std::string& unitText);

} // namespace vx::platform
