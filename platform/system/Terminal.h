#pragma once

#include "common/SecureBuffer.h"

#include <string>
#include <system_error>

namespace vx::platform {

// Whether standard input (0), output (1) or error (2) is a terminal.
[[nodiscard]] bool isTerminal(int stream);
// The width of the terminal on standard error, or 80.
[[nodiscard]] int terminalWidth();

// Shows `prompt` on the controlling terminal and reads one line from it without echo (for
// passwords). ENXIO when the process has no terminal; the line ends at the newline, which is
// not kept.
[[nodiscard]] std::error_code readSecretFromTerminal(const std::string& prompt, SecureBuffer& out);

// Flushes a file's data and metadata to its disk.
[[nodiscard]] std::error_code syncFile(const std::string& path);

} // namespace vx::platform
