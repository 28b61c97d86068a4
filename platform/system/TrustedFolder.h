#pragma once

#include "platform/system/DirectoryHandle.h"

#include <string>
#include <sys/types.h>
#include <system_error>

// Folders that a root daemon trusts by name (the runtime folder and the folders below it):
// nobody but their owner may create, rename or remove a name in them, nor in any folder on
// the way to them. Every path is walked one component at a time from "/" without following
// a symbolic link, and each folder on the way must belong to root or to the owner and be
// writable by nobody else; a sticky folder writable by others (/tmp) counts when the entry
// below it belongs to root or to the owner, since only they may rename it.
namespace vx::platform {

enum class FolderTrust {
    NotOwned = 1,     // belongs to another user
    WritableByOthers, // the group or others may change its names
    Link,             // a symbolic link where a folder must be
    NotAFolder,       // something else where a folder must be
};

[[nodiscard]] const std::error_category& folderTrustCategory();
[[nodiscard]] std::error_code make_error_code(FolderTrust trust);

// Opens a trusted folder of `owner`. On failure `where` names the path that failed the check.
[[nodiscard]] std::error_code openTrustedFolder(const std::string& path, uid_t owner, DirectoryHandle& out,
                                                std::string* where = nullptr);

// A daemon's own folder: created when missing (and the folders on the way, mode 0755), else
// repaired to belong to this process's user with group `gid` and `mode`, through its open
// descriptor. A folder of another user, a link, or an unsafe folder on the way is refused,
// never repaired: the daemon did not make it and cannot tell what was put in it.
[[nodiscard]] std::error_code prepareTrustedFolder(const std::string& path, gid_t gid, mode_t mode,
                                                   std::string* where = nullptr);

// The owner of a trusted folder, for a client that must know whom the daemons run as: the
// folder's owner, when it and the folders on the way satisfy the rule above for that owner.
[[nodiscard]] std::error_code trustedFolderOwner(const std::string& path, uid_t& owner,
                                                 std::string* where = nullptr);

} // namespace vx::platform

namespace std {
template <> struct is_error_code_enum<vx::platform::FolderTrust> : true_type {};
} // namespace std
