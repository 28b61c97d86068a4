#pragma once

#include "app/external/MountEngine.h"
#include "common/CipherId.h"
#include "common/ControlRecords.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vx::engine {

// The checks of a mount request that need neither daemon, in the engine's order: the letter,
// the password (at most the driver's pass phrase field, no NUL), the size (whole sectors), and
// the container file (a regular file that holds the data area; `canonicalPath` gets its
// canonical path, which the driver records) or a RAM disk's arguments (offset 0, no path,
// never read-only). kErrorNone when the request passes. The engine and the tests' fake engine
// both answer with it.
inline EngineError checkMountRequest(char letter, std::uint64_t dataSize, std::string_view password,
                                     bool isFile, std::uint64_t dataOffset, bool readOnly,
                                     const std::string& containerPath, std::string& canonicalPath) {
    namespace fs = std::filesystem;
    constexpr std::size_t kMaxPassword = control::mount::kPassPhraseSize - 1;
    constexpr std::size_t kMaxPath = control::mount::kPathSize - 1;
    canonicalPath.clear();
    if (letter < 'A' || letter > 'Z') {
        return kErrorInvalidLetter;
    }
    if (password.size() > kMaxPassword || password.find('\0') != std::string_view::npos) {
        return kErrorPasswordTooLong;
    }
    if (dataSize == 0 || dataSize % kSectorSize != 0) {
        return kErrorInvalidArgument;
    }
    if (!isFile) {
        return dataOffset != 0 || readOnly || !containerPath.empty() ? kErrorInvalidArgument : kErrorNone;
    }
    std::error_code error;
    canonicalPath = fs::weakly_canonical(fs::absolute(containerPath, error), error).string();
    if (containerPath.empty() || error || !fs::is_regular_file(canonicalPath, error)) {
        return kErrorContainerNotFound;
    }
    if (canonicalPath.size() > kMaxPath) {
        return kErrorInvalidArgument;
    }
    const auto fileSize = static_cast<std::uint64_t>(fs::file_size(canonicalPath, error));
    if (error || dataOffset > fileSize || dataSize > fileSize - dataOffset) {
        return kErrorContainerTooSmall;
    }
    return kErrorNone;
}

} // namespace vx::engine
