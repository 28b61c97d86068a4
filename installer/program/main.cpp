/*
 * Passes the arguments after the program name, this program's path and the machine's architecture
 * to runSetupBridge, whose result becomes the exit code.
 */
#include "installer/SetupBridge.h"
#include "platform/system/HostInfo.h"
#include "platform/system/ServiceManager.h"

int main(int argc, char** argv) {
    using namespace vx;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto manager = platform::ServiceManager::forThisMachine();
    return installer::runSetupBridge(args, platform::executablePath(), platform::machineArchitecture(),
                                     *manager);
}
