#pragma once

#include "app/container/PasswordKey.h"
#include "app/external/IPasswordKey.h"
#include "common/SystemConfig.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vx::tools {

// A header backup file (".hdr") is exactly the container's first 512 bytes (its five key
// slots, each still encrypted under its own password), encrypted as a whole with the
// engine's password cipher under the header backup pass phrase. It carries no signature,
// length or checksum of its own.
inline constexpr std::size_t kHeaderBackupSize = 512;

// The texts the user sees (caption "Error").
inline constexpr const char* kMsgInvalidContainerPath = "Invalid container path";
inline constexpr const char* kMsgContainerInUse = "Container is used. Please, unmount it and try again";
inline constexpr const char* kMsgInvalidHeaderPath = "Invalid security header path";
inline constexpr const char* kMsgCanNotOpenContainer = "Can not open container";
inline constexpr const char* kMsgCanNotCreateHeader = "Can not create security header";
inline constexpr const char* kMsgCanNotReadHeader = "Can not security header";
inline constexpr const char* kMsgCanNotWriteContainer = "Can not write to container";
inline constexpr const char* kMsgContainerTooShort =
    "The container is shorter than its 512-byte security header";
inline constexpr const char* kMsgHeaderWrongSize = "The security header file must be exactly 512 bytes long";
inline constexpr const char* kMsgRestoreWarning =
    "It is strongly recommended to make a reserve copy of container before continue.\n"
    "Replacement of container's security header may cause data loss.\nDo you want to continue?";
inline constexpr const char* kMsgHeaderSuccess = "Success";

// An empty message means success.
struct HeaderResult {
    std::string message;
    [[nodiscard]] bool ok() const { return message.empty(); }
};

// The engine's password cipher stretched for header backups from the header backup pass
// phrase of `config` (the process configuration when null).
[[nodiscard]] std::unique_ptr<engine::IPasswordKey>
headerBackupKey(const SystemConfig* config = nullptr,
                std::uint32_t iterations = engine::PasswordKey::kIterations);

// The checks of the wizards' pages. Container: it must exist; for a restore nobody else may
// be using it (a mounted container is locked by the driver). Header file: the path must not
// be empty and, for a restore, the file must exist.
[[nodiscard]] HeaderResult checkContainerPath(const std::string& containerPath, bool restore);
[[nodiscard]] HeaderResult checkHeaderPath(const std::string& headerPath, bool restore);

// Copies the container's first 512 bytes, encrypted, into the header file (created or
// replaced). A container shorter than 512 bytes is refused.
[[nodiscard]] HeaderResult backupHeader(const std::string& containerPath, const std::string& headerPath,
                                        const engine::IPasswordKey& key);
// Writes the decrypted backup over the first 512 bytes of an existing container that
// nobody else uses; nothing else of the container is touched. A header file that is not
// exactly 512 bytes, and a container shorter than 512 bytes, are refused.
[[nodiscard]] HeaderResult restoreHeader(const std::string& containerPath, const std::string& headerPath,
                                         const engine::IPasswordKey& key);

} // namespace vx::tools
