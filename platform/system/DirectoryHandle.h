#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace vx::platform {

enum class PathKind { Missing, Regular, Directory, Symlink, Other };

struct PathStatus {
    PathKind kind = PathKind::Missing;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The status of `path` itself: a final symbolic link is reported, not followed. A path
// that does not exist is PathKind::Missing without an error.
[[nodiscard]] std::error_code statPath(const std::string& path, PathStatus& out);

class OverwriteFile;

// A directory opened once and then used only through names relative to it, so that no
// later step resolves a path again and no symbolic link below it is ever followed. This
// is what keeps the wipe engine inside the folders it was given.
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    ~DirectoryHandle();

    // Opens a directory by path. Links inside the path are followed (the path is the
    // caller's own choice); the final component must be a directory, not a link to one.
    [[nodiscard]] static std::error_code open(const std::string& path, DirectoryHandle& out);
    // Opens the directory holding the last component of `path` and names that component.
    [[nodiscard]] static std::error_code openParent(const std::string& path, DirectoryHandle& out,
                                                    std::string& name);

    // Takes over an open directory descriptor.
    [[nodiscard]] static DirectoryHandle adopt(int fd) { return DirectoryHandle(fd); }

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

    // A subdirectory; a symbolic link in its place fails with ELOOP, anything else with ENOTDIR.
    [[nodiscard]] std::error_code openChild(std::string_view name, DirectoryHandle& out) const;
    [[nodiscard]] std::error_code stat(std::string_view name, PathStatus& out) const;
    // The entries' names, without "." and "..".
    [[nodiscard]] std::error_code list(std::vector<std::string>& names) const;
    // Removes a non-directory entry (a link itself, never its target).
    [[nodiscard]] std::error_code removeFile(std::string_view name) const;
    [[nodiscard]] std::error_code removeDirectory(std::string_view name) const;
    // The target of a symbolic link in this directory.
    [[nodiscard]] std::error_code readLink(std::string_view name, std::string& target) const;
    // Puts a symbolic link to `target` at `name`, replacing whatever had the name in one step
    // (made beside it under a temporary name, then renamed).
    [[nodiscard]] std::error_code placeLink(const std::string& target, std::string_view name) const;
    // Puts a new regular file holding `text` at `name`, owned by uid:gid with `mode`, replacing
    // whatever had the name in one step. Owner and mode are set on the open file.
    [[nodiscard]] std::error_code placeFile(std::string_view name, std::string_view text, uid_t uid,
                                            gid_t gid, mode_t mode) const;
    // Opens a regular file of this process's user with a single link (never a link, a device
    // or another user's file); `flags` may add O_CREAT (then `mode` applies), O_APPEND, ….
    // Answers the descriptor in `fd`, which the caller closes.
    [[nodiscard]] std::error_code openOwnFile(std::string_view name, int flags, mode_t mode, int& fd) const;

    // Gives the owner read, write and search rights on this directory.
    [[nodiscard]] std::error_code makeWritable() const;

    // Opens a regular file for overwriting in place. A file without the owner's write
    // right gets it first (the owner could give it anyway). Fails with ELOOP for a
    // symbolic link, EISDIR for a directory, EINVAL for any other kind, and ESTALE when
    // the entry was replaced while it was being opened.
    [[nodiscard]] std::error_code openForOverwrite(std::string_view name, OverwriteFile& out) const;

private:
    explicit DirectoryHandle(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// A regular file opened for writing by DirectoryHandle::openForOverwrite.
class OverwriteFile {
public:
    OverwriteFile() = default;
    OverwriteFile(const OverwriteFile&) = delete;
    OverwriteFile& operator=(const OverwriteFile&) = delete;
    OverwriteFile(OverwriteFile&& other) noexcept;
    OverwriteFile& operator=(OverwriteFile&& other) noexcept;
    ~OverwriteFile();

    [[nodiscard]] std::uint64_t size() const { return m_size; }
    [[nodiscard]] std::error_code writeAt(std::uint64_t position, const std::uint8_t* data,
                                          std::size_t length);
    // Forces what was written to the disk.
    [[nodiscard]] std::error_code flush();
    void close();

private:
    friend class DirectoryHandle;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace vx::platform
