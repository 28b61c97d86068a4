/*
 * Small helpers around file ownership: one reads a path's owner and kind, two set owner and mode
 * through an open descriptor rather than by path, and one gives the process's real user id.
 */
#include "platform/system/FileFacts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::platform {

std::optional<FileFacts> fileFacts(const std::string& path) {
    struct stat st {};
    // Any failure yields nullopt, so an empty answer does not prove that the path is absent.
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    FileFacts facts;
    facts.uid = st.st_uid;
    facts.gid = st.st_gid;
    facts.device = st.st_dev;
    facts.regular = S_ISREG(st.st_mode);
    facts.directory = S_ISDIR(st.st_mode);
    facts.symlink = S_ISLNK(st.st_mode);
    return facts;
}

std::error_code setOwnerAndMode(const std::string& folder, uid_t uid, gid_t gid, mode_t mode) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    std::error_code error;
    // The || stops at the first failure, which leaves its errno for the line below.
    if (::fchown(fd, uid, gid) != 0 || ::fchmod(fd, mode) != 0) {
        error = {errno, std::generic_category()};
    }
    ::close(fd);
    return error;
}

std::error_code writeUsersFile(const std::string& path, uid_t uid, gid_t gid, std::string_view text,
                               mode_t mode) {
    // Removing the old entry first is what lets O_EXCL succeed below; a name that did not exist is
    // fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return {errno, std::generic_category()};
    }
    // Created as 0600 so that nobody else can open it before the owner and final mode are set.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    std::error_code error;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fchown(fd, uid, gid) != 0 || ::fchmod(fd, mode) != 0) {
        error = {errno != 0 ? errno : EIO, std::generic_category()};
    }
    ::close(fd);
    // A file that was not fully written or set up is removed, but the entry it replaced is already
    // gone.
    if (error) {
        ::unlink(path.c_str());
    }
    return error;
}

uid_t realUserId() {
    return ::getuid();
}

} // namespace vx::platform
