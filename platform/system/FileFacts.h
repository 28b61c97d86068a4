#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>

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

// Takes a note the service left for this user: true when `path` is a regular file of this
// user's real id (never a link) holding something, which is then emptied. The service keeps
// its notes in a folder only root may change, so the user empties a note rather than
// removing it.
[[nodiscard]] bool takeOwnNote(const std::string& path);

// The real user id of this process.
[[nodiscard]] uid_t realUserId();
// The effective user id of this process (whose files it makes).
[[nodiscard]] uid_t effectiveUserId();

} // namespace vx::platform
