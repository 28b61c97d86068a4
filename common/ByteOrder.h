/*
 * Reads and writes 16, 32 and 64-bit integers byte by byte, so the result does not depend on the
 * host's byte order or on the alignment of the pointer. The 64-bit forms are built from two 32-bit
 * ones, low half first. No function knows the buffer's length: the caller must make sure that 2, 4
 * or 8 bytes are there.
 */
#pragma once

#include <cstdint>
#include <cstring>

// Records on the wire and on disk are little-endian and packed; fields are read and
// written by offset, never by casting a buffer to a structure.
namespace vx {

inline std::uint16_t loadLe16(const std::uint8_t* p) {
    // Bytes 34 12 (hex) give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t loadLe32(const std::uint8_t* p) {
    // Each byte is widened before the shift; otherwise it would be promoted to signed int, where a
    // top byte of 0x80 or more does not fit after shifting by 24.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t loadLe64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(loadLe32(p)) | (static_cast<std::uint64_t>(loadLe32(p + 4)) << 32);
}

inline void storeLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void storeLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void storeLe64(std::uint8_t* p, std::uint64_t v) {
    storeLe32(p, static_cast<std::uint32_t>(v));
    storeLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint32_t loadBe32(const std::uint8_t* p) {
    // Most significant byte first: 12 34 56 78 (hex) gives 0x12345678, where loadLe32 gives
    // 0x78563412.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void storeBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

} // namespace vx
