#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace vx::platform {

// What lstat says about a path (a symbolic link is reported as itself, never followed).
struct FileFacts {
    uid_t uid = 0;
    gid_t gid = 0;
    dev_t device = 0;
    bool regular = false;
    bool directory = false;
    bool symlink = false;
};

[[nodiscard]] std::optional<FileFacts> fileFacts(const std::string& path);

} // namespace vx::platform
