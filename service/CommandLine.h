#pragma once

#include "platform/system/ServiceManager.h"

#include <ostream>
#include <string>

namespace vx::service {

// The service's command line with a switch: "-i" installs the service (enabled, not
// started), "-d" deletes it, anything else prints the usage. Messages go to `out`.
void runSwitch(const std::string& argument, const std::string& executable, platform::ServiceManager& manager,
               std::ostream& out);

} // namespace vx::service
