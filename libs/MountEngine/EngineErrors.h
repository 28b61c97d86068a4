#pragma once

#include <cstdint>

#include "gui/external/MountEngine.h"

namespace vx::engine {

// Records the calling thread's last engine error and answers false, so that failing paths
// read `return fail(kErrorX);`.
bool fail(EngineError error);
// The same, with the reason the service noted for this user (see serviceReason()).
bool failWithReason(EngineError error);
void clearLastError();

} // namespace vx::engine
