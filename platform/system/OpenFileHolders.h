#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vx::platform {

// A process that holds a file, a folder or its working directory below a mount point.
struct FileHolder {
    pid_t pid = 0;
    std::string name; // the command name (/proc/<pid>/comm)
};

// The processes (of any user this process may look at) with an open file, a memory-mapped
// file, a working directory or a root folder at or below `mountPoint`, by pid. Processes
// that vanish or cannot be read meanwhile are skipped.
[[nodiscard]] std::vector<FileHolder> processesHoldingFilesBelow(const std::string& mountPoint);

} // namespace vx::platform
