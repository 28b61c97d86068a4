#pragma once

#include "app/external/IVirtualDisk.h"

namespace vx::engine {

// Called by IDriveControl::enumDisks once per mounted disk, in the driver's slot order.
class IDiskVisitor {
public:
    virtual ~IDiskVisitor() = default;
    // The result is ignored: every disk is visited.
    virtual bool onDisk(IVirtualDisk& disk) = 0;
};

} // namespace vx::engine
