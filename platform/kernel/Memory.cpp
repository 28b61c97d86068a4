#include "platform/kernel/Memory.h"

#include <cstdlib>
#include <mutex>

namespace vx::kernel {

namespace {
std::mutex g_faultLock;
AllocationFailure g_failure; // guarded by g_faultLock
} // namespace

void* allocateNonPaged(std::size_t size) {
    {
        std::lock_guard lock(g_faultLock);
        if (g_failure && g_failure(size)) {
            return nullptr;
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}

void freeNonPaged(void* block) {
    std::free(block);
}

void setAllocationFailure(AllocationFailure predicate) {
    std::lock_guard lock(g_faultLock);
    g_failure = std::move(predicate);
}

} // namespace vx::kernel
