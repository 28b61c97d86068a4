#pragma once

#include "common/NtStatus.h"

namespace vx::daemon {

// The one table that turns a driver status into the errno a FUSE reply carries.
[[nodiscard]] int errnoForStatus(NtStatus status);

} // namespace vx::daemon
