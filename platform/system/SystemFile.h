#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <system_error>
#include <vector>

// Small wrappers over the file calls the support library and the registry store need
// (descriptors, read-only mappings, status, atomic replacement, creation below a folder
// without following links), so that no layer above the platform includes system headers.
namespace vx::platform {

// An open file descriptor, closed on destruction. Move-only.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();

    // Opens an existing file for reading.
    [[nodiscard]] static std::error_code openRead(const std::string& path, FileHandle& out);
    // Opens an existing regular file for reading only when it is no link and has the owner
    // of `ownerOf` (a file that must come from the same user as another): ELOOP for a link,
    // EINVAL for what is not a regular file, EPERM for another owner.
    [[nodiscard]] static std::error_code openReadOwnedLike(const std::string& path,
                                                           const std::string& ownerOf, FileHandle& out);
    // Creates or truncates a file for writing (mode 0666 before the umask).
    [[nodiscard]] static std::error_code createWrite(const std::string& path, FileHandle& out);

    // Takes ownership of an open descriptor.
    [[nodiscard]] static FileHandle adopt(int fd) { return FileHandle(fd); }

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] std::error_code size(std::uint64_t& out) const;
    // Sets the file's length (ftruncate): a longer file reads zeros in the new part.
    [[nodiscard]] std::error_code resize(std::uint64_t length) const;
    // Writes every byte, retrying short writes; fails on the first error.
    [[nodiscard]] std::error_code writeAll(const void* data, std::size_t size) const;
    // Reads exactly size bytes; a file that ends early is an error (EIO).
    [[nodiscard]] std::error_code readExact(void* data, std::size_t size) const;
    [[nodiscard]] std::error_code sync() const;
    void close();

private:
    friend std::error_code createPrivateFile(const std::string& path, bool replace, FileHandle& out,
                                             std::string& made);
    explicit FileHandle(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// A read-only shared mapping of the first size bytes of a file, unmapped on destruction.
class MappedView {
public:
    MappedView() = default;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    ~MappedView();

    // Maps size bytes of the file; a size of 0 cannot be mapped (EINVAL).
    [[nodiscard]] static std::error_code map(const FileHandle& file, std::size_t size, MappedView& out);
    [[nodiscard]] const std::uint8_t* data() const { return m_data; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    void unmap();

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

struct FileStatus {
    bool isDirectory = false;
    bool isRegular = false;
    bool isSymlink = false;
    bool writable = false; // the owner, group or others may write (permission bits only)
    std::uint64_t size = 0;
    std::uint32_t mode = 0;
    // Seconds and nanoseconds since 1970.
    std::int64_t accessTime = 0, modifyTime = 0, changeTime = 0;
    std::uint32_t accessNanos = 0, modifyNanos = 0, changeNanos = 0;
};

// The status of a path; with followLinks false a symbolic link is described itself.
[[nodiscard]] std::error_code statPath(const std::string& path, FileStatus& out, bool followLinks);

// Replaces the file at path with bytes so that a reader always sees either the old or the
// new contents: a temporary file in the same folder, flushed, renamed over the target, and
// the folder flushed. mode applies to a new file; an existing file keeps its mode.
[[nodiscard]] std::error_code writeFileAtomically(const std::string& path,
                                                  std::span<const std::uint8_t> bytes, std::uint32_t mode);

// Flushes a stdio stream and then its file's data to the disk (fflush, then fdatasync), so
// that a rename of the file over another cannot outlive its contents in a crash.
[[nodiscard]] std::error_code flushToDisk(std::FILE* file);

// The prefix of the temporary files writeFileAtomically leaves behind when it is
// interrupted ("<name>.tmp-"); they are never read and may be removed by whoever holds the
// writer's lock for the file.
[[nodiscard]] std::string temporaryPrefixFor(const std::string& path);
void removeStaleTemporaries(const std::string& path);

// Creates folders as needed (mode 0777 before the umask), like mkdir -p.
[[nodiscard]] std::error_code createDirectories(const std::string& path, std::uint32_t mode);

// Creates or truncates base/components[0]/.../components[n-1] for writing, creating the
// missing folders on the way, without following any symbolic link below base; components
// must be plain names (not empty, ".", ".." nor containing '/'). Refusals give EINVAL,
// links ELOOP (or ENOTDIR).
[[nodiscard]] std::error_code createFileBeneath(const std::string& base,
                                                const std::vector<std::string>& components, FileHandle& out);

// An exclusive advisory lock (flock) on a lock file, held until destruction; other
// processes and other descriptors in this process wait for it.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    // Creates the lock file when missing and waits for the lock.
    [[nodiscard]] std::error_code lock(const std::string& lockPath, std::uint32_t mode);

private:
    int m_fd = -1;
};

// The path of the program or shared object holding address; nullptr names the program.
[[nodiscard]] std::string modulePath(const void* address);

// Files that hold a user's secrets (containers, encrypted files) are the user's alone:
// created with mode 0600, and never through a name someone else placed. createPrivateFile
// makes a new file open for writing: without `replace` at `path` itself with
// O_CREAT|O_EXCL|O_NOFOLLOW (whatever lies there, a link included, fails with EEXIST and
// stays as it is); with `replace` beside `path` under a random name made the same way, which
// `made` names, for commitPrivateFile to rename over `path` once the file is complete (the
// rename replaces a link at `path` itself, never its target). openNewPrivateFile only creates
// (never reusing or following an existing name) and opens it for binary writing.
[[nodiscard]] std::error_code createPrivateFile(const std::string& path, bool replace, FileHandle& out,
                                                std::string& made);
[[nodiscard]] std::error_code commitPrivateFile(const std::string& made, const std::string& path);
[[nodiscard]] std::FILE* openNewPrivateFile(const std::string& path);

} // namespace vx::platform
