#include "platform/system/HostInfo.h"
#include "platform/system/ServiceManager.h"
#include "platform/system/SignalWaiter.h"
#include "service/CommandLine.h"
#include "service/DriverStartup.h"
#include "service/ServiceHost.h"

#include <iostream>

// VaultexSrv: with a switch, installs or deletes itself; without one, runs as the service.
// The main thread is the control dispatcher (it waits for SIGTERM, the stop control); the
// service's own thread prepares the channels, starts the driver and serves requests. A
// service that cannot start says why and exits with 1.
int main(int argc, char** argv) {
    using namespace vx;
    int status = 1;
    auto program = [&] {
        auto manager = platform::ServiceManager::forThisMachine();
        std::string executable = platform::executablePath();
        if (argc > 1) {
            service::runSwitch(argv[1], executable, *manager, std::cout);
            status = 0;
            return;
        }
        platform::SignalWaiter signals; // blocks SIGTERM and SIGINT in every thread started after it
        auto driver = service::makeDriverLink();
        auto settings =
            service::readDriverSettings(platform::folderOf(executable), platform::machineArchitecture());
        service::ServiceHost host(settings, *manager, *driver);
        signals.runInBackground([&host] { host.stop(); });
        status = host.run() ? 0 : 1;
    };
    (void)service::runGuarded(
        program, [](const char* reason) { std::cerr << "VaultexSrv: stopped: " << reason << "\n"; });
    return status;
}
