#include "platform/kernel/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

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
    // A page or more starts on a page, as the kernel's own large allocations do, so that
    // transfers from it may bypass the page cache.
    constexpr std::size_t kPage = 4096;
    if (size > SIZE_MAX - kPage) {
        return nullptr;
    }
    if (size >= kPage) {
        return std::aligned_alloc(kPage, (size + kPage - 1) / kPage * kPage);
    }
    return std::malloc(size == 0 ? 1 : size);
}

void freeNonPaged(void* block) {
    std::free(block);
}

std::uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void setAllocationFailure(AllocationFailure predicate) {
    std::lock_guard lock(g_faultLock);
    g_failure = std::move(predicate);
}

} // namespace vx::kernel
