#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <system_error>

// Holding a file so that it cannot be deleted or renamed: Linux has no "deny delete" sharing
// mode, so the file is made a mount point of its own (a bind mount of the file onto itself).
// unlink and rename then fail with EBUSY; reading, writing and mounting the file go on.
namespace vx::platform {

// A file's identity: its device and inode, whatever path names it.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// A file opened to be protected, and checked. open() opens `path` without following a final
// symbolic link (O_PATH: nothing is read, no FIFO blocks) and checks the open file: a
// regular file owned by `owner`, on an ordinary file system of a local disk that is not
// removable. Refused with EXDEV: removable disks, network and FUSE file systems, anything
// under /proc, /sys or /dev, the kernel's pseudo file systems, and a tmpfs (or ramfs) whose
// root every user may write (/tmp, /dev/shm): another user could fill or hold it. Other
// errors: ELOOP (a link), EINVAL (not a regular file), EPERM (another owner), or the system
// call's.
class FileToProtect {
public:
    FileToProtect() = default;
    FileToProtect(const FileToProtect&) = delete;
    FileToProtect& operator=(const FileToProtect&) = delete;
    FileToProtect(FileToProtect&& other) noexcept;
    FileToProtect& operator=(FileToProtect&& other) noexcept;
    ~FileToProtect();

    [[nodiscard]] static std::error_code open(const std::string& path, uid_t owner, FileToProtect& out);

    [[nodiscard]] FileId id() const { return m_id; }
    // Whether the file is the root of a mount already (held by someone, or by another program).
    [[nodiscard]] bool isMountRoot() const { return m_mountRoot; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    friend class ProtectedFile;
    int m_fd = -1;
    FileId m_id;
    bool m_mountRoot = false;
    std::string m_path;
};

class ProtectedFile {
public:
    // Called before the checked file is mounted (tests use it to swap the path for something
    // else in between).
    using CheckHook = std::function<void()>;

    ProtectedFile() = default;
    ProtectedFile(const ProtectedFile&) = delete;
    ProtectedFile& operator=(const ProtectedFile&) = delete;
    ProtectedFile(ProtectedFile&& other) noexcept;
    ProtectedFile& operator=(ProtectedFile&& other) noexcept;
    ~ProtectedFile(); // releases

    // Mounts the checked file onto itself, naming both ends by its open descriptor, never by
    // the path again: a path swapped after the check cannot move the mount onto another file.
    // EBUSY when the file is a mount root already (it is held once at most).
    [[nodiscard]] static std::error_code protect(const FileToProtect& file, ProtectedFile& out,
                                                 const CheckHook& afterCheck = {});
    // Releases a protection that an earlier run left (it ended without releasing): the mount
    // at `path` is detached only when it is the root of the mount `mountId` and that mount
    // holds the file `id`; anything else there is left alone (ENOENT).
    [[nodiscard]] static std::error_code releaseLeftover(const std::string& path, std::uint64_t mountId,
                                                         FileId id);

    [[nodiscard]] bool isHeld() const { return m_mountFd >= 0; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] FileId id() const { return m_id; }
    // The kernel's id of the mount made: its unique 64-bit id where the kernel has one (Linux
    // 6.8 on), else the id /proc/self/mountinfo lists, which a later mount may reuse.
    [[nodiscard]] std::uint64_t mountId() const { return m_mountId; }
    // Whether this kernel gives mounts ids that are never reused.
    [[nodiscard]] static bool mountIdsAreUnique();
    // Detaches the mount; the file can be deleted again.
    void release();

private:
    int m_mountFd = -1;
    std::string m_path;
    FileId m_id;
    std::uint64_t m_mountId = 0;
};

// A watch on a running process that stays true to that process (a pidfd): a later process
// with the same number is never mistaken for it.
class ProcessWatch {
public:
    ProcessWatch() = default;
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    ProcessWatch(ProcessWatch&& other) noexcept;
    ProcessWatch& operator=(ProcessWatch&& other) noexcept;
    ~ProcessWatch();

    [[nodiscard]] static std::error_code watch(pid_t pid, ProcessWatch& out);
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // False once the process has ended.
    [[nodiscard]] bool isAlive() const;

private:
    int m_fd = -1;
    pid_t m_pid = -1;
};

} // namespace vx::platform
