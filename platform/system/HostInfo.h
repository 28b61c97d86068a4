#pragma once

#include <string>

// Facts about the machine and the running program.
namespace vx::platform {

// The machine's architecture as uname reports it ("x86_64", "i686", "aarch64", …).
[[nodiscard]] std::string machineArchitecture();
// True for the 32-bit x86 family (i386 to i686): the machines that get the 32-bit names.
[[nodiscard]] bool isX86Family32(const std::string& machine);
// Full path of the running executable (empty if unknown).
[[nodiscard]] std::string executablePath();
// The folder of a path: everything before its last slash.
[[nodiscard]] std::string folderOf(const std::string& path);

} // namespace vx::platform
