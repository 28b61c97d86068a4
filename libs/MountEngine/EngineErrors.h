#pragma once

#include "app/external/MountEngine.h"

#include <cstdint>
#include <string>

namespace vx::engine {

// Records the calling thread's last engine error and answers false, so that failing paths
// read `return fail(kErrorX);`.
bool fail(EngineError error);
// kErrorDriverNotTrusted, with what the connection found (the socket and its peer), which its
// description then carries.
bool failUntrustedDriver(const std::string& refusal);
// The same, with the reason the service noted for this user (see serviceReason()).
bool failWithReason(EngineError error);
void clearLastError();

} // namespace vx::engine
