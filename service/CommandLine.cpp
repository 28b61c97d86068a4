/*
 * Carries out one command-line switch against the service manager passed in, and writes the
 * outcome as text to the stream.
 */
#include "service/CommandLine.h"

#include "service/ServiceHost.h"

namespace vx::service {

void runSwitch(const std::string& argument, const std::string& executable, platform::ServiceManager& manager,
               std::ostream& out) {
    if (argument == "-i") {
        platform::ServiceDefinition definition;
        definition.name = kServiceName;
        definition.displayName = kServiceDisplayName;
        definition.binaryPath = executable;
        definition.startType = platform::StartType::Automatic;
        // Both manager calls give a value that tests true on failure, so the error text comes
        // first in each conditional; the outcome is reported only as text, since the function
        // returns nothing.
        out << (manager.create(definition) ? "\n\nError Installing Service\n"
                                           : "\n\nService Installed Sucessfully\n");
    } else if (argument == "-d") {
        out << (manager.remove(kServiceName) ? "\n\nError UnInstalling Service\n"
                                             : "\n\nService UnInstalled Sucessfully\n");
    } else {
        out << "\n\nUnknown Switch Usage\n\nFor Install use -i\n\nFor UnInstall use -d\n";
    }
    out.flush();
}

} // namespace vx::service
