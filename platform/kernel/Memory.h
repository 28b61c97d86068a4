#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vx::kernel {

// Non-paged memory: plain heap memory that may be refused. nullptr when it cannot be had.
[[nodiscard]] void* allocateNonPaged(std::size_t size);
void freeNonPaged(void* block);

// The machine's physical memory in bytes (0 when it cannot be read).
[[nodiscard]] std::uint64_t physicalMemoryBytes();

// Fault injection for tests, in the spirit of a driver verifier: while set, an allocation
// for which the predicate answers true fails.
using AllocationFailure = std::function<bool(std::size_t size)>;
void setAllocationFailure(AllocationFailure predicate);

} // namespace vx::kernel
