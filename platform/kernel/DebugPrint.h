#pragma once

#include <functional>
#include <string_view>

namespace vx::kernel {

// Formats one debug line (printf style) into a 2,000-byte buffer and writes it to standard
// error, the daemon's journal under systemd. Always on, as the driver's debug output is.
void debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture the lines: while a sink is set, lines go to it instead of standard error.
using DebugSink = std::function<void(std::string_view line)>;
void setDebugSink(DebugSink sink);

} // namespace vx::kernel
