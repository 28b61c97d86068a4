#pragma once

#include <cstdint>

namespace vx {

// Completion status of a driver request, with the numbers of the Windows NTSTATUS codes:
// they travel unchanged on the control socket and are turned into errno values only at
// the FUSE edge.
using NtStatus = std::uint32_t;

inline constexpr NtStatus STATUS_SUCCESS = 0x00000000;
inline constexpr NtStatus STATUS_TIMEOUT = 0x00000102;
inline constexpr NtStatus STATUS_PENDING = 0x00000103;
inline constexpr NtStatus STATUS_BUFFER_OVERFLOW = 0x80000005;
inline constexpr NtStatus STATUS_UNSUCCESSFUL = 0xC0000001;
inline constexpr NtStatus STATUS_INVALID_PARAMETER = 0xC000000D;
inline constexpr NtStatus STATUS_INVALID_DEVICE_REQUEST = 0xC0000010;
inline constexpr NtStatus STATUS_END_OF_FILE = 0xC0000011;
inline constexpr NtStatus STATUS_NO_MEDIA_IN_DEVICE = 0xC0000013;
inline constexpr NtStatus STATUS_ACCESS_DENIED = 0xC0000022;
inline constexpr NtStatus STATUS_BUFFER_TOO_SMALL = 0xC0000023;
inline constexpr NtStatus STATUS_OBJECT_NAME_INVALID = 0xC0000033;
inline constexpr NtStatus STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034;
inline constexpr NtStatus STATUS_OBJECT_NAME_COLLISION = 0xC0000035;
inline constexpr NtStatus STATUS_SHARING_VIOLATION = 0xC0000043;
inline constexpr NtStatus STATUS_QUOTA_EXCEEDED = 0xC0000044;
inline constexpr NtStatus STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
inline constexpr NtStatus STATUS_MEDIA_WRITE_PROTECTED = 0xC00000A2;
inline constexpr NtStatus STATUS_CANCELLED = 0xC0000120;
inline constexpr NtStatus STATUS_COMMITMENT_LIMIT = 0xC000012D;

// Success and informational codes have the top bit clear.
[[nodiscard]] constexpr bool ntSuccess(NtStatus status) {
    return (status & 0x80000000u) == 0;
}

} // namespace vx
