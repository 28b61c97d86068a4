#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// Gives a folder (never a link) its owner and mode, through one open of the folder itself.
[[nodiscard]] std::error_code setOwnerAndMode(const std::string& folder, uid_t uid, gid_t gid, mode_t mode);

// Writes a new file of `text` for one user (mode 0600 unless given, that user's), replacing
// whatever had the name (never following a link).
[[nodiscard]] std::error_code writeUsersFile(const std::string& path, uid_t uid, gid_t gid,
                                             std::string_view text, mode_t mode = 0600);

// The real user id of this process.
[[nodiscard]] uid_t realUserId();

} // namespace vx::platform
