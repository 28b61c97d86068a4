#pragma once

#include "common/ServiceRecords.h"
#include "platform/system/FileProtection.h"
#include "service/VolumeOperations.h"

#include <cstddef>
#include <string>
#include <vector>

// The ProtectFile request: the service holds container files for the desktop program so that
// they cannot be deleted while it runs (favourites and startup containers). Each file is held
// for the process that asked for it and released when that process asks, or when it ends
// (seen at the next pass of the request loop, at most a second later).
//
// Only root and members of the group vaultex may ask, and only for a regular file that the
// asking user owns, named by an absolute path, on a local disk that is not removable
// (holding a file on a USB stick would keep the stick busy). The service mounts the file it
// opened and checked, never the path looked up again.
namespace vx::service {

class FileProtectionRequests {
public:
    // Limits, so that one process cannot make the service hold any number of mounts.
    static constexpr std::size_t kMaxFilesPerProcess = 256;
    static constexpr std::size_t kMaxProcesses = 64;

    FileProtectionRequests() = default;
    FileProtectionRequests(const FileProtectionRequests&) = delete;
    FileProtectionRequests& operator=(const FileProtectionRequests&) = delete;

    [[nodiscard]] ServiceResult handle(const ProtectFileArgs& args, const Requester& requester);
    // Releases the files of every process that has ended.
    void releaseEnded();
    void releaseAll() { m_holders.clear(); }
    [[nodiscard]] std::size_t heldCount() const;

    // For tests: runs between the check of a file and its mount.
    void setCheckHook(platform::ProtectedFile::CheckHook hook) { m_checkHook = std::move(hook); }

private:
    struct Holder {
        platform::ProcessWatch process;
        std::vector<platform::ProtectedFile> files;
    };

    std::vector<Holder> m_holders;
    platform::ProtectedFile::CheckHook m_checkHook;
};

} // namespace vx::service
