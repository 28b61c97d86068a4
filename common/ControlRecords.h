#pragma once

#include "common/CipherId.h"
#include "common/NtStatus.h"
#include "common/SecureBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The records of the driver's control device, byte for byte, shared by the driver, the
// daemon, the control client, the engine and the service. Every record is little-endian
// and packed; fields are read and written by offset (the k...At constants).
namespace vx::control {

// ---- control codes: device type 0x8000, any access, method "neither":
//      code = 0x80000000 + 4 * function + 3
[[nodiscard]] constexpr std::uint32_t controlCode(std::uint32_t function) {
    return 0x80000000u + 4u * function + 3u;
}
inline constexpr std::uint32_t CTL_ALLOCATE_VOLUME = 0x80000003;    // function 0
inline constexpr std::uint32_t CTL_UNMOUNT_VOLUME = 0x80000007;     // function 1
inline constexpr std::uint32_t CTL_MOUNT_VOLUME = 0x8000000B;       // function 2
inline constexpr std::uint32_t CTL_QUERY_VOLUME = 0x8000000F;       // function 3
inline constexpr std::uint32_t CTL_RESERVED = 0x80000013;           // function 4
inline constexpr std::uint32_t CTL_SET_RECRYPT_KEYS = 0x80000017;   // function 5
inline constexpr std::uint32_t CTL_CLEAR_RECRYPT_KEYS = 0x8000001B; // function 6
inline constexpr std::uint32_t CTL_RECRYPT_BUFFER = 0x8000001F;     // function 7
inline constexpr std::uint32_t CTL_GET_VERSION = 0x80000023;        // function 8
// A disk or mount-manager request for one volume, carried over the control device.
inline constexpr std::uint32_t CTL_VOLUME_REQUEST = 0x8000002F; // function 11
// Vaultex on Linux: which user mounted a slot (see VolumeOwnerRecord).
inline constexpr std::uint32_t CTL_QUERY_VOLUME_OWNER = 0x80000033; // function 12
static_assert(controlCode(11) == CTL_VOLUME_REQUEST && controlCode(12) == CTL_QUERY_VOLUME_OWNER);

inline constexpr std::uint32_t kVolumeCount = 16;

// Backing kinds of a mounted volume.
inline constexpr std::uint32_t BACKING_RAM = 0;
inline constexpr std::uint32_t BACKING_FILE = 1;
inline constexpr std::uint32_t BACKING_NULL = 2;

// The driver's version, as CTL_GET_VERSION reports it.
inline constexpr std::uint16_t kDriverVersionMajor = 2;
inline constexpr std::uint16_t kDriverVersionMinor = 1;

// ---- AllocateVolumeRecord (8 bytes)
namespace allocate {
inline constexpr std::size_t kSize = 8;
inline constexpr std::size_t kSlotAt = 0;      // out, u32
inline constexpr std::size_t kLetterAt = 4;    // in, one ASCII character
inline constexpr std::size_t kNewDeviceAt = 5; // out, 1 when no mount-manager link was ever recorded
} // namespace allocate

// ---- UnmountVolumeRecord (8 bytes)
namespace unmount {
inline constexpr std::size_t kSize = 8;
inline constexpr std::size_t kSlotAt = 0; // in, u32
} // namespace unmount

// ---- MountVolumeRecord (864 bytes, all in)
namespace mount {
inline constexpr std::size_t kSize = 864;
inline constexpr std::size_t kSlotAt = 0x000;     // u32
inline constexpr std::size_t kKindAt = 0x004;     // u32 BACKING_...
inline constexpr std::size_t kDataSizeAt = 0x008; // u64
inline constexpr std::size_t kPathAt = 0x010;     // 512 bytes, zero-terminated
inline constexpr std::size_t kPathSize = 512;
inline constexpr std::size_t kCipherIdAt = 0x210;   // u32
inline constexpr std::size_t kPassPhraseAt = 0x214; // 255 bytes, zero-terminated
inline constexpr std::size_t kPassPhraseSize = 255;
inline constexpr std::size_t kKeyMaterialAt = 0x313; // 56 bytes
inline constexpr std::size_t kDataOffsetAt = 0x350;  // u64
inline constexpr std::size_t kReadOnlyAt = 0x358;    // u8
inline constexpr std::size_t kRemovableAt = 0x359;   // u8
static_assert(kKeyMaterialAt + kKeyMaterialSize + 5 == kDataOffsetAt);
} // namespace mount

// ---- VolumeQueryRecord (1336 bytes)
namespace query {
inline constexpr std::size_t kSize = 1336;
inline constexpr std::size_t kLetterAt = 0x000;       // in, u8
inline constexpr std::size_t kSlotAt = 0x004;         // out, u32
inline constexpr std::size_t kReadOnlyAt = 0x008;     // out, u8
inline constexpr std::size_t kMediaLostAt = 0x009;    // out, u8
inline constexpr std::size_t kKindAt = 0x00C;         // out, u32
inline constexpr std::size_t kDataSizeAt = 0x010;     // out, u64
inline constexpr std::size_t kCipherIdAt = 0x018;     // out, u32
inline constexpr std::size_t kBytesReadAt = 0x020;    // out, u64
inline constexpr std::size_t kBytesWrittenAt = 0x028; // out, u64
inline constexpr std::size_t kLinkNameAt = 0x030;     // out, 512 bytes UTF-16
inline constexpr std::size_t kLinkNameSize = 512;
inline constexpr std::size_t kPathAt = 0x230; // out, 512 bytes, zero-terminated
inline constexpr std::size_t kPathSize = 512;
inline constexpr std::size_t kPathCapacityAt = 0x430; // in, u32
} // namespace query

// ---- RecryptKeysRecord (632 bytes, all in)
namespace recryptKeys {
inline constexpr std::size_t kSize = 632;
inline constexpr std::size_t kSourceCipherAt = 0x000;
inline constexpr std::size_t kTargetCipherAt = 0x004;
inline constexpr std::size_t kSourceKeyMaterialAt = 0x008;
inline constexpr std::size_t kTargetKeyMaterialAt = 0x040;
inline constexpr std::size_t kSourcePassPhraseAt = 0x078;
inline constexpr std::size_t kTargetPassPhraseAt = 0x177;
inline constexpr std::size_t kPassPhraseSize = 255;
static_assert(kTargetPassPhraseAt + kPassPhraseSize + 2 == kSize);
} // namespace recryptKeys

// ---- RecryptBufferRecord (16 bytes, all in). On Vaultex the data follows the record in
//      the same buffer; the address field is not used.
namespace recryptBuffer {
inline constexpr std::size_t kSize = 16;
inline constexpr std::size_t kAddressAt = 0;  // u32, unused
inline constexpr std::size_t kLengthAt = 4;   // u32
inline constexpr std::size_t kPositionAt = 8; // u64
inline constexpr std::size_t kDataAt = 16;
} // namespace recryptBuffer

// ---- VersionRecord (36 bytes, all out)
namespace version {
inline constexpr std::size_t kSize = 36;
inline constexpr std::size_t kMajorAt = 0; // u16
inline constexpr std::size_t kMinorAt = 2; // u16
} // namespace version

// ---- VolumeRequestRecord (16 bytes + input): a disk or mount-manager request for a slot.
//      The reply buffer holds the request's output bytes (output length of them).
namespace volumeRequest {
inline constexpr std::size_t kSize = 16;
inline constexpr std::size_t kSlotAt = 0;          // u32
inline constexpr std::size_t kCodeAt = 4;          // u32, an IOCTL_... code below
inline constexpr std::size_t kInputLengthAt = 8;   // u32
inline constexpr std::size_t kOutputLengthAt = 12; // u32
inline constexpr std::size_t kInputAt = 16;
// Largest output a request may ask for (the largest answer is far smaller).
inline constexpr std::uint32_t kMaxOutputLength = 65536;
} // namespace volumeRequest

// ---- VolumeOwnerRecord (16 bytes): who mounted a slot, for the service's checks.
namespace volumeOwner {
inline constexpr std::size_t kSize = 16;
inline constexpr std::size_t kSlotAt = 0;    // in, u32
inline constexpr std::size_t kMountedAt = 4; // out, u8: 1 when the slot has a backing store
inline constexpr std::size_t kUidAt = 8;     // out, u32 (0xFFFFFFFF when not mounted)
inline constexpr std::size_t kGidAt = 12;    // out, u32 (0xFFFFFFFF when not mounted)
inline constexpr std::uint32_t kNobody = 0xFFFFFFFF;
} // namespace volumeOwner

// ---- decoded forms and encoders

struct MountVolumeRequest {
    std::uint32_t slot = 0;
    std::uint32_t kind = BACKING_FILE;
    std::uint64_t dataSize = 0;
    std::string path; // up to the first zero byte of the field
    std::uint32_t cipherId = CIPHER_NONE;
    SecureBuffer passPhrase; // up to the first zero byte of the field; empty = default
    SecureBuffer keyMaterial{kKeyMaterialSize};
    std::uint64_t dataOffset = 0;
    bool readOnly = false;
    bool removable = false;
};

// Decoders answer std::nullopt for a buffer shorter than the record.
[[nodiscard]] std::optional<MountVolumeRequest> decodeMountVolume(std::span<const std::uint8_t> buffer);
// Writes the whole record into `out` (mount::kSize bytes). A path or pass phrase too long
// for its field is refused (false, nothing written).
[[nodiscard]] bool encodeMountVolume(const MountVolumeRequest& request, std::span<std::uint8_t> out);

struct VolumeQueryReply {
    std::uint32_t slot = 0;
    bool readOnly = false;
    bool mediaLost = false;
    std::uint32_t kind = 0;
    std::uint64_t dataSize = 0;
    std::uint32_t cipherId = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::u16string linkName; // up to the first zero code unit
    std::string path;
};
// Prepares a query for `letter` with the full path capacity.
void encodeVolumeQuery(char letter, std::span<std::uint8_t, query::kSize> out);
[[nodiscard]] std::optional<VolumeQueryReply> decodeVolumeQueryReply(std::span<const std::uint8_t> buffer);

struct RecryptKeys {
    std::uint32_t sourceCipherId = CIPHER_NONE;
    std::uint32_t targetCipherId = CIPHER_NONE;
    SecureBuffer sourceKeyMaterial{kKeyMaterialSize};
    SecureBuffer targetKeyMaterial{kKeyMaterialSize};
    SecureBuffer sourcePassPhrase;
    SecureBuffer targetPassPhrase;
};
[[nodiscard]] std::optional<RecryptKeys> decodeRecryptKeys(std::span<const std::uint8_t> buffer);
[[nodiscard]] bool encodeRecryptKeys(const RecryptKeys& keys, std::span<std::uint8_t> out);

struct VolumeRequestHeader {
    std::uint32_t slot = 0;
    std::uint32_t code = 0;
    std::uint32_t inputLength = 0;
    std::uint32_t outputLength = 0;
};
// Also answers std::nullopt when the input bytes announced are not all present.
[[nodiscard]] std::optional<VolumeRequestHeader> decodeVolumeRequest(std::span<const std::uint8_t> buffer);

// Reads a zero-terminated text from a field of `size` bytes (all of it when unterminated).
[[nodiscard]] std::string_view fieldText(const std::uint8_t* field, std::size_t size);

// ---- disk and mount-manager requests on a volume (the buffered method: one buffer
//      carries the input and receives the output)
inline constexpr std::uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x00070000;
inline constexpr std::uint32_t IOCTL_DISK_GET_MEDIA_TYPES = 0x00070C00;
inline constexpr std::uint32_t IOCTL_DISK_VERIFY = 0x00070014;
inline constexpr std::uint32_t IOCTL_DISK_IS_WRITABLE = 0x00070024;
inline constexpr std::uint32_t IOCTL_DISK_GET_PARTITION_INFO_EX = 0x00070048;
inline constexpr std::uint32_t IOCTL_DISK_GET_PARTITION_INFO = 0x00074004;
inline constexpr std::uint32_t IOCTL_DISK_GET_LENGTH_INFO = 0x0007405C;
inline constexpr std::uint32_t IOCTL_DISK_CHECK_VERIFY = 0x00074800;
inline constexpr std::uint32_t IOCTL_STORAGE_CHECK_VERIFY = 0x002D4800;
inline constexpr std::uint32_t IOCTL_STORAGE_CHECK_VERIFY2 = 0x002D0800;
inline constexpr std::uint32_t IOCTL_DISK_SET_PARTITION_INFO = 0x0007C008;
inline constexpr std::uint32_t IOCTL_MOUNTDEV_QUERY_UNIQUE_ID = 0x004D0000;
inline constexpr std::uint32_t IOCTL_MOUNTDEV_QUERY_DEVICE_NAME = 0x004D0008;
inline constexpr std::uint32_t IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME = 0x004D000C;
inline constexpr std::uint32_t IOCTL_MOUNTDEV_LINK_CREATED = 0x004DC010;

// DISK_GEOMETRY (24 bytes)
namespace geometry {
inline constexpr std::size_t kSize = 24;
inline constexpr std::size_t kCylindersAt = 0; // i64
inline constexpr std::size_t kMediaTypeAt = 8; // u32
inline constexpr std::size_t kTracksPerCylinderAt = 12;
inline constexpr std::size_t kSectorsPerTrackAt = 16;
inline constexpr std::size_t kBytesPerSectorAt = 20;
inline constexpr std::uint32_t kRemovableMedia = 11;
inline constexpr std::uint32_t kFixedMedia = 12;
} // namespace geometry

// PARTITION_INFORMATION (32 bytes)
namespace partition {
inline constexpr std::size_t kSize = 32;
inline constexpr std::size_t kStartingOffsetAt = 0; // i64
inline constexpr std::size_t kLengthAt = 8;         // i64
inline constexpr std::size_t kHiddenSectorsAt = 16; // u32
inline constexpr std::size_t kNumberAt = 20;        // u32
inline constexpr std::size_t kTypeAt = 24;          // u8
inline constexpr std::size_t kBootIndicatorAt = 25; // u8
inline constexpr std::size_t kRecognizedAt = 26;    // u8
inline constexpr std::size_t kRewriteAt = 27;       // u8
} // namespace partition

// PARTITION_INFORMATION_EX (144 bytes), MBR style
namespace partitionEx {
inline constexpr std::size_t kSize = 144;
inline constexpr std::size_t kStyleAt = 0;          // u32, 0 = MBR
inline constexpr std::size_t kStartingOffsetAt = 8; // i64
inline constexpr std::size_t kLengthAt = 16;        // i64
inline constexpr std::size_t kNumberAt = 24;        // u32
inline constexpr std::size_t kRewriteAt = 28;       // u8
inline constexpr std::size_t kMbrTypeAt = 32;       // u8
inline constexpr std::size_t kMbrBootIndicatorAt = 33;
inline constexpr std::size_t kMbrRecognizedAt = 34;
inline constexpr std::size_t kMbrHiddenSectorsAt = 36; // u32
} // namespace partitionEx

// VERIFY_INFORMATION: starting offset (i64) then length (u32); 12 bytes are read.
namespace verify {
inline constexpr std::size_t kMinimumSize = 12;
inline constexpr std::size_t kStartingOffsetAt = 0;
inline constexpr std::size_t kLengthAt = 8;
} // namespace verify

// MOUNTDEV_UNIQUE_ID and MOUNTDEV_NAME: u16 length, then the bytes.
// MOUNTDEV_SUGGESTED_LINK_NAME: u8 use-only-if-no-other-links, u8 unused, u16 length, name.
namespace mountdev {
inline constexpr std::size_t kLengthAt = 0;
inline constexpr std::size_t kDataAt = 2;
inline constexpr std::size_t kSuggestedUseOnlyAt = 0;
inline constexpr std::size_t kSuggestedLengthAt = 2;
inline constexpr std::size_t kSuggestedNameAt = 4;
inline constexpr std::size_t kSuggestedHeaderSize = 6;
} // namespace mountdev

} // namespace vx::control
