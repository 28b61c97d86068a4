#pragma once

#include "common/ServiceRecords.h"
#include "platform/system/FileProtection.h"
#include "service/VolumeOperations.h"

#include <cstddef>
#include <string>
#include <vector>

// The ProtectFile request: the service holds container files for the desktop program so that
// they cannot be deleted while it runs (favourites and startup containers). Each file is held
// for the processes that asked for it and released when the last of them asks, or ends (seen
// at the next pass of the request loop, at most a second later).
//
// Only root and members of the group vaultex may ask, and only for a regular file that the
// asking user owns, named by an absolute path, on an ordinary file system of a local disk
// that is not removable (platform::FileToProtect). The service mounts the file it opened and
// checked, never the path looked up again. A file is held once at most, by its device and
// inode, whatever path names it; a file that is a mount root already is refused.
//
// Every protection is recorded in a root-only folder of the service (one file per mount:
// its mount id, device, inode and path), so that a service that ended without releasing
// (killed) releases at its next start exactly the mounts it made, never another program's.
namespace vx::service {

class FileProtectionRequests {
public:
    // Bounds per user (by real uid), so that one user cannot make the service hold any number
    // of mounts nor lock other users out.
    static constexpr std::size_t kMaxFilesPerUser = 256;
    static constexpr std::size_t kMaxProcessesPerUser = 16;

    // `recordFolder`: where the protections are recorded (created root-only 0700 when
    // missing); empty records nothing.
    explicit FileProtectionRequests(std::string recordFolder = {});
    ~FileProtectionRequests();
    FileProtectionRequests(const FileProtectionRequests&) = delete;
    FileProtectionRequests& operator=(const FileProtectionRequests&) = delete;

    [[nodiscard]] ServiceResult handle(const ProtectFileArgs& args, const Requester& requester);
    // Releases the files of every process that has ended.
    void releaseEnded();
    void releaseAll();
    // Releases what an earlier run recorded and left held; answers how many mounts it released.
    std::size_t releaseLeftovers();
    // How many files are held.
    [[nodiscard]] std::size_t heldCount() const { return m_held.size(); }

    // For tests: runs between the check of a file and its mount.
    void setCheckHook(platform::ProtectedFile::CheckHook hook) { m_checkHook = std::move(hook); }

private:
    struct Holder {
        platform::ProcessWatch process;
        uid_t uid = 0;
        std::vector<platform::FileId> files;
    };
    struct Held {
        platform::ProtectedFile file;
        uid_t owner = 0;
        std::size_t holders = 0;
    };

    void drop(Holder& holder);
    [[nodiscard]] bool prepareRecordFolder() const;
    [[nodiscard]] std::string recordPath(const platform::ProtectedFile& file) const;
    void writeRecord(const platform::ProtectedFile& file) const;

    std::vector<Holder> m_holders;
    std::vector<Held> m_held;
    std::string m_records;
    platform::ProtectedFile::CheckHook m_checkHook;
};

} // namespace vx::service
