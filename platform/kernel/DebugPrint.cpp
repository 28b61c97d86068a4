#include "platform/kernel/DebugPrint.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace vx::kernel {

namespace {
std::mutex g_sinkLock;
DebugSink g_sink; // guarded by g_sinkLock
} // namespace

void debugPrint(const char* format, ...) {
    char buffer[2000];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    std::size_t length = std::min(static_cast<std::size_t>(n), sizeof buffer - 1);
    std::lock_guard lock(g_sinkLock);
    if (g_sink) {
        g_sink(std::string_view(buffer, length));
        return;
    }
    // One write per line so that lines of several threads do not interleave.
    ssize_t ignored = ::write(STDERR_FILENO, buffer, length);
    (void)ignored;
}

void setDebugSink(DebugSink sink) {
    std::lock_guard lock(g_sinkLock);
    g_sink = std::move(sink);
}

} // namespace vx::kernel
