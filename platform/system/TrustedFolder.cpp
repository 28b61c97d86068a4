/*
 * Walks a path from the root one name at a time, opening each folder relative to the descriptor of
 * the one above, and refuses links, foreign owners and write permission that would let another
 * user swap what the path leads to. The three folder functions run this same walk under different
 * rules: openTrustedFolder hands on the final descriptor, prepareTrustedFolder creates and
 * repairs, trustedFolderOwner finds out the owner. Refusals on trust travel as FolderTrust codes
 * in their own category, system failures as errno codes, and `where` names the folder at which the
 * walk stopped.
 */
#include "platform/system/TrustedFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx::platform {
namespace {

class FolderTrustCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "folder trust"; }
    std::string message(int value) const override {
        switch (static_cast<FolderTrust>(value)) {
        case FolderTrust::NotOwned:
            return "belongs to another user";
        case FolderTrust::WritableByOthers:
            return "may be changed by other users";
        case FolderTrust::Link:
            return "is a symbolic link";
        case FolderTrust::NotAFolder:
            return "is not a folder";
        }
        return "is not trusted";
    }
};

std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool writableByOthers(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Owns one descriptor, with -1 for none; release gives it up without closing it, so the walk's
// result can pass to another owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

// The callers fill the fields by position, so their order matters. `repair` needs `readable`,
// since fchown and fchmod fail on a descriptor opened with O_PATH.
struct WalkRule {
    uid_t owner = 0;
    bool create = false; // make missing folders
    bool repair = false; // give the last folder owner, group and mode
    gid_t gid = 0;
    mode_t mode = 0;
    bool readable = true; // open the last folder for reading (not only as a path)
};

// Why a name could not be opened as a folder below `parent`.
std::error_code notAFolder(int parent, const std::string& name, int openError) {
    struct stat st {};
    // The open's error alone does not tell a link from a plain file, so the name is looked at
    // again without following it; if neither is found, that error stands.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return FolderTrust::Link;
        }
        if (!S_ISDIR(st.st_mode)) {
            return FolderTrust::NotAFolder;
        }
    }
    return {openError, std::generic_category()};
}

std::error_code walk(const std::string& given, const WalkRule& rule, Descriptor& out, std::string* where) {
    std::vector<std::string> names;
    if (given.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // A relative path is walked from "/" too, through the current folder's absolute name.
    std::string path = given;
    if (path.front() != '/') {
        char current[4096];
        if (::getcwd(current, sizeof current) == nullptr) {
            return lastError();
        }
        path = std::string(current) + "/" + given;
    }
    for (std::size_t at = 1; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string name = path.substr(at, slash - at);
        // ".." is refused, since a step back up would leave the chain of folders already checked.
        // Empty names and "." are dropped, so "/srv//a/./b/" gives srv, a and b.
        if (name == "..") {
            return std::make_error_code(std::errc::invalid_argument);
        }
        if (!name.empty() && name != ".") {
            names.push_back(std::move(name));
        }
        at = slash + 1;
    }
    std::string walked = "/";
    // Used only from here on, so errors found while splitting the path leave `where` unchanged.
    const auto failed = [&](std::error_code error) {
        if (where != nullptr) {
            *where = walked;
        }
        return error;
    };
    Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (current.get() < 0 || ::fstat(current.get(), &st) != 0) {
        return failed(lastError());
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        const std::string& name = names[i];
        walked += (walked.size() > 1 ? "/" : "") + name;
        // O_PATH needs no read permission on the folder itself, so the walk can pass through
        // folders that may only be searched.
        const int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | (last && rule.readable ? O_RDONLY : O_PATH);
        int next = ::openat(current.get(), name.c_str(), flags);
        if (next < 0 && errno == ENOENT && rule.create) {
            // EEXIST means another process made the folder meanwhile; it is then opened and
            // checked like the rest. The last folder starts at 0700, so other users stay out until
            // the repair sets its final mode.
            if (::mkdirat(current.get(), name.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) {
                return failed(lastError());
            }
            next = ::openat(current.get(), name.c_str(), flags);
        }
        if (next < 0) {
            return failed(notAFolder(current.get(), name, errno));
        }
        // The parent is closed only now, because openat and notAFolder above still needed it.
        current.reset(next);
        if (::fstat(current.get(), &st) != 0) {
            return failed(lastError());
        }
        // Every folder on the way is root's or the owner's (so in a sticky folder that others
        // may write, such as /tmp, nobody else can rename it), the last one the owner's.
        const bool trustedOwner = st.st_uid == 0 || st.st_uid == rule.owner;
        if (!trustedOwner || (last && st.st_uid != rule.owner)) {
            return failed(FolderTrust::NotOwned);
        }
        // The owner check above comes first, so the repair never takes over another user's folder.
        // The write check below is skipped, as the mode is now the one the caller chose.
        if (last && rule.repair) {
            if (::fchown(current.get(), rule.owner, rule.gid) != 0 ||
                ::fchmod(current.get(), rule.mode) != 0) {
                return failed(lastError());
            }
            break;
        }
        // Mode 1777 passes on the way but not at the end, where others could still add files; 0777
        // fails in both places.
        const bool sticky = (st.st_mode & S_ISVTX) != 0;
        if (writableByOthers(st) && (last || !sticky)) {
            return failed(FolderTrust::WritableByOthers);
        }
    }
    out.reset(current.release());
    return {};
}

} // namespace

const std::error_category& folderTrustCategory() {
    // Error categories are compared by address, so every code must refer to this one object.
    static const FolderTrustCategory category;
    return category;
}

std::error_code make_error_code(FolderTrust trust) {
    return {static_cast<int>(trust), folderTrustCategory()};
}

std::error_code openTrustedFolder(const std::string& path, uid_t owner, DirectoryHandle& out,
                                  std::string* where) {
    Descriptor fd;
    if (auto error = walk(path, WalkRule{owner, false, false, 0, 0, true}, fd, where)) {
        return error;
    }
    out = DirectoryHandle::adopt(fd.release());
    return {};
}

std::error_code prepareTrustedFolder(const std::string& path, gid_t gid, mode_t mode, std::string* where) {
    // Closed on return: the caller learns only whether the folder is ready and gets no descriptor
    // to it.
    Descriptor fd;
    return walk(path, WalkRule{::geteuid(), true, true, gid, mode, true}, fd, where);
}

std::error_code trustedFolderOwner(const std::string& path, uid_t& owner, std::string* where) {
    // The owner the folder claims, then the whole way checked for that owner.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (where != nullptr) {
            *where = path;
        }
        return lastError();
    }
    Descriptor fd;
    // If the folder changes hands after the lstat, the walk finds an owner other than st.st_uid
    // and fails. Being allowed to list the folder is not required, as `readable` is false.
    if (auto error = walk(path, WalkRule{st.st_uid, false, false, 0, 0, false}, fd, where)) {
        return error;
    }
    owner = st.st_uid;
    return {};
}

} // namespace vx::platform
