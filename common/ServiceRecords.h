#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The records that cross the service channels between the container engine and the
// helper service: a 1000-byte ServiceRequest and an 8-byte ServiceReply, little-endian,
// read and written by offset. Text fields are 8-bit text, NUL-terminated inside their width.
namespace vx {

enum class RequestCode : std::uint32_t {
    DismountVolume = 0,
    AssignDriveLetter = 1,
    FormatVolume = 2,
    ManageShare = 3,
    // Vaultex's own kind: hold a container file so that it cannot be deleted (see
    // ProtectFileArgs).
    ProtectFile = 4,
};

enum class ServiceResult : std::uint32_t {
    Success = 0,
    ControlDeviceNotOpened = 1, // AssignDriveLetter
    VolumeNotOpened = 2,        // DismountVolume
    VolumeNotLocked = 3,        // DismountVolume
    LetterNotAssigned = 4,      // AssignDriveLetter
    LetterNotRemoved = 5,       // DismountVolume
    UnknownRequest = 14,
    FormatFailed = 16,
    ShareFailed = 17,
    ProtectionRefused = 18, // ProtectFile
    // Vaultex's own: AssignDriveLetter gave the letter, but the disk's file system could not
    // be mounted (none, damaged, or no driver here); the letter leads to the raw disk.
    FileSystemNotMounted = 19,
};

inline constexpr std::size_t kServiceRequestSize = 1000;
inline constexpr std::size_t kServiceReplySize = 8;
inline constexpr std::int32_t kFinalProgress = -1;

using ServiceRequest = std::array<std::uint8_t, kServiceRequestSize>;

// Field offsets and widths, by request code.
namespace request_layout {
inline constexpr std::size_t kCode = 0;
// DismountVolume
inline constexpr std::size_t kDismountPath = 4, kDismountPathWidth = 255;
inline constexpr std::size_t kDismountLetter = 259;
inline constexpr std::size_t kDismountForce = 262;
// AssignDriveLetter
inline constexpr std::size_t kAssignTarget = 4, kAssignTargetWidth = 255;
inline constexpr std::size_t kAssignControlName = 259, kAssignControlNameWidth = 255;
inline constexpr std::size_t kAssignLetter = 514;
inline constexpr std::size_t kAssignAnnounce = 515;
// FormatVolume
inline constexpr std::size_t kFormatLetter = 4;
inline constexpr std::size_t kFormatFileSystem = 5, kFormatFileSystemWidth = 255;
inline constexpr std::size_t kFormatLabel = 260, kFormatLabelWidth = 740;
// ManageShare
inline constexpr std::size_t kShareOperation = 4;
inline constexpr std::size_t kShareName = 5, kShareNameWidth = 260;
inline constexpr std::size_t kSharePath = 265, kSharePathWidth = 260;
inline constexpr std::size_t kShareRemark = 525, kShareRemarkWidth = 260;
inline constexpr std::size_t kShareReadOnly = 785;
// ProtectFile
inline constexpr std::size_t kProtectOperation = 4;
inline constexpr std::size_t kProtectPath = 5, kProtectPathWidth = 995;
} // namespace request_layout

struct DismountVolumeArgs {
    std::string volumePath;
    char letter = 0;
    bool force = false;
    friend bool operator==(const DismountVolumeArgs&, const DismountVolumeArgs&) = default;
};

struct AssignDriveLetterArgs {
    std::string targetPath;
    std::string controlName;
    char letter = 0;
    bool announce = false;
    friend bool operator==(const AssignDriveLetterArgs&, const AssignDriveLetterArgs&) = default;
};

struct FormatVolumeArgs {
    char letter = 0;
    std::string fileSystem;
    std::string label;
    friend bool operator==(const FormatVolumeArgs&, const FormatVolumeArgs&) = default;
};

struct ManageShareArgs {
    bool add = false;
    std::string name;
    std::string path;
    std::string remark;
    bool readOnly = false;
    friend bool operator==(const ManageShareArgs&, const ManageShareArgs&) = default;
};

// ProtectFile: with `protect` set, the service holds the regular file at `path` (which the
// requesting user must own) as a mount point of its own, so that unlink and rename fail
// with EBUSY while reads and writes go on; without it, every file held for the requesting
// process is released. Files are also released when the requesting process ends.
struct ProtectFileArgs {
    bool protect = false;
    std::string path;
    friend bool operator==(const ProtectFileArgs&, const ProtectFileArgs&) = default;
};

struct ServiceReply {
    ServiceResult result = ServiceResult::Success;
    std::int32_t progress = kFinalProgress;

    [[nodiscard]] bool isFinal() const { return progress == kFinalProgress; }
    friend bool operator==(const ServiceReply&, const ServiceReply&) = default;
};

[[nodiscard]] std::uint32_t requestCodeOf(std::span<const std::uint8_t, kServiceRequestSize> request);

// Decoders: nullopt when a text field has no NUL inside its width (never read past it).
// Only the bytes that the request code defines are read.
[[nodiscard]] std::optional<DismountVolumeArgs>
decodeDismountVolume(std::span<const std::uint8_t, kServiceRequestSize> request);
[[nodiscard]] std::optional<AssignDriveLetterArgs>
decodeAssignDriveLetter(std::span<const std::uint8_t, kServiceRequestSize> request);
[[nodiscard]] std::optional<FormatVolumeArgs>
decodeFormatVolume(std::span<const std::uint8_t, kServiceRequestSize> request);
[[nodiscard]] std::optional<ManageShareArgs>
decodeManageShare(std::span<const std::uint8_t, kServiceRequestSize> request);
[[nodiscard]] std::optional<ProtectFileArgs>
decodeProtectFile(std::span<const std::uint8_t, kServiceRequestSize> request);

// Encoders for the engine's side and for tests. A text longer than its field (terminator
// included) gives nullopt rather than a cut-off text.
[[nodiscard]] std::optional<ServiceRequest> encodeDismountVolume(const DismountVolumeArgs& args);
[[nodiscard]] std::optional<ServiceRequest> encodeAssignDriveLetter(const AssignDriveLetterArgs& args);
[[nodiscard]] std::optional<ServiceRequest> encodeFormatVolume(const FormatVolumeArgs& args);
[[nodiscard]] std::optional<ServiceRequest> encodeManageShare(const ManageShareArgs& args);
[[nodiscard]] std::optional<ServiceRequest> encodeProtectFile(const ProtectFileArgs& args);

[[nodiscard]] std::array<std::uint8_t, kServiceReplySize> encodeReply(const ServiceReply& reply);
[[nodiscard]] ServiceReply decodeReply(std::span<const std::uint8_t, kServiceReplySize> bytes);

} // namespace vx
