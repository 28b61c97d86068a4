/*
 * Saves a container's header block to an encrypted file and writes such a file back. The page
 * checks look at the paths first, but backupHeader and restoreHeader test what they depend on
 * again, since files can change in between. Both work on one fixed-size buffer that the given key
 * transforms in place. Restoring finishes all its checks of the backup before it opens the
 * container, so a bad backup leaves the container untouched.
 */
#include "app/tools/HeaderBackup.h"

#include "common/SecureBuffer.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/system/SystemFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vx::tools {
namespace {

HeaderResult failure(const char* message) {
    return HeaderResult{message};
}

// Reads exactly `length` bytes from the start of a regular file; false when it is shorter.
enum class ReadOutcome { Ok, CannotOpen, TooShort };

// The regular-file test comes before fopen, since opening a pipe could block and a directory has
// no bytes to read. A read error also yields fewer bytes and so ends as TooShort.
ReadOutcome readStart(const std::string& path, std::uint8_t* buffer, std::size_t length) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return ReadOutcome::CannotOpen;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return ReadOutcome::CannotOpen;
    }
    const std::size_t got = std::fread(buffer, 1, length, file);
    std::fclose(file);
    return got == length ? ReadOutcome::Ok : ReadOutcome::TooShort;
}

// Writes the file in one piece: a temporary file beside it, flushed to the disk, is renamed
// over it, so a failed write leaves an earlier backup of that name as it was. A new backup
// is readable by its owner only: it holds the container's encrypted keys.
bool writeWhole(const std::string& path, const std::uint8_t* data, std::size_t length) {
    std::error_code ec;
    if (path.empty() || std::filesystem::is_directory(path, ec)) {
        return false;
    }
    // The call returns an error code, which is true on failure, hence the negation.
    return !platform::writeFileAtomically(path, {data, length}, 0600);
}

} // namespace

// Backup and restore need the same pass phrase and iteration count; with either changed, an older
// backup no longer decrypts to the original block.
std::unique_ptr<engine::IPasswordKey> headerBackupKey(const SystemConfig* config, std::uint32_t iterations) {
    const SystemConfig& settings = config != nullptr ? *config : SystemConfig::instance();
    return engine::PasswordKey::derive(settings.headerBackupPassPhrase().view(),
                                       engine::KeyPurpose::HeaderBackup, iterations);
}

HeaderResult checkContainerPath(const std::string& containerPath, bool restore) {
    std::error_code ec;
    if (containerPath.empty() || !std::filesystem::is_regular_file(containerPath, ec)) {
        return failure(kMsgInvalidContainerPath);
    }
    if (restore) {
        // The lock is only a probe and ends with this scope, so restoreHeader takes its own and
        // can still find the container busy.
        platform::ExclusiveFile file;
        if (platform::ExclusiveFile::open(containerPath, file)) {
            return failure(kMsgContainerInUse);
        }
    }
    return {};
}

// For a backup a missing file is fine, as it is about to be created; a directory at that path is
// refused later by writeWhole.
HeaderResult checkHeaderPath(const std::string& headerPath, bool restore) {
    std::error_code ec;
    if (headerPath.empty() || (restore && !std::filesystem::is_regular_file(headerPath, ec))) {
        return failure(kMsgInvalidHeaderPath);
    }
    return {};
}

HeaderResult backupHeader(const std::string& containerPath, const std::string& headerPath,
                          const engine::IPasswordKey& key) {
    SecureBuffer block(kHeaderBackupSize);
    switch (readStart(containerPath, block.data(), block.size())) {
    case ReadOutcome::Ok:
        break;
    case ReadOutcome::CannotOpen:
        return failure(kMsgCanNotOpenContainer);
    case ReadOutcome::TooShort:
        return failure(kMsgContainerTooShort);
    }
    // Encryption happens in place and comes first, so a failed encryption stops the expression
    // before any file is written.
    if (!key.encrypt(block.data(), block.size()) || !writeWhole(headerPath, block.data(), block.size())) {
        return failure(kMsgCanNotCreateHeader);
    }
    return {};
}

HeaderResult restoreHeader(const std::string& containerPath, const std::string& headerPath,
                           const engine::IPasswordKey& key) {
    std::error_code ec;
    const std::uintmax_t headerSize = std::filesystem::file_size(headerPath, ec);
    if (ec) {
        return failure(kMsgCanNotReadHeader);
    }
    // Checked separately because readStart would accept a longer file and simply use its first 512
    // bytes.
    if (headerSize != kHeaderBackupSize) {
        return failure(kMsgHeaderWrongSize);
    }
    SecureBuffer block(kHeaderBackupSize);
    if (readStart(headerPath, block.data(), block.size()) != ReadOutcome::Ok ||
        !key.decrypt(block.data(), block.size())) {
        return failure(kMsgCanNotReadHeader);
    }

    platform::ExclusiveFile container;
    if (const std::error_code openError = platform::ExclusiveFile::open(containerPath, container)) {
        return failure(openError == std::errc::device_or_resource_busy ? kMsgContainerInUse
                                                                       : kMsgCanNotOpenContainer);
    }
    std::uint64_t containerSize = 0;
    // The size is asked of the locked file, so it belongs to the same file that is written below.
    if (container.size(containerSize)) {
        return failure(kMsgCanNotOpenContainer);
    }
    // Writing 512 bytes into a shorter file would lengthen it instead of replacing a header.
    if (containerSize < kHeaderBackupSize) {
        return failure(kMsgContainerTooShort);
    }
    // The flush runs only after a successful write, and its failure counts as a failed restore
    // because the header may not have reached the disk.
    if (container.writeAt(0, block.data(), block.size()) || container.flush()) {
        return failure(kMsgCanNotWriteContainer);
    }
    return {};
}

} // namespace vx::tools
