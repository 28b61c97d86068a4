/*
 * Runs each form that kernelForms() lists against byte-by-byte definitions of the 32-bit byte swap
 * and the position mask. The swap is checked between buffers and then in place, where a second
 * swap must restore the original. The mask is checked for each pairing of length and start
 * position.
 */
#include "common/crypto/ByteKernels.h"

#include "platform/testing/BytePatterns.h"

#include <gtest/gtest.h>
#include <vector>

namespace vx::crypto::detail {
namespace {

using vx::testing::pseudoRandomBytes;

// Only the fastest form runs on this machine in the other tests; each form must hold on its
// own, since other processors pick another one.
TEST(ByteKernels, EveryFormMatchesTheDefinition) {
    // The last two positions wrap past 2^64 within the longer lengths: from 0x...FE00, byte 512 is
    // at position 0. From 0xFF00, byte 256 carries out of the low 16 bits.
    const std::uint64_t positions[] = {0, 16, 0x1230, 0xFF00, 0xFFFFFFFF'FFFFFE00, 0xFFFFFFFF'FFFFFFF8};
    const std::size_t lengths[] = {0, 4, 8, 16, 28, 32, 60, 64, 96, 256, 260, 512, 4096 + 16};
    for (const KernelForm& form : kernelForms()) {
        SCOPED_TRACE(form.name);
        for (const std::size_t length : lengths) {
            const auto original = pseudoRandomBytes(length, static_cast<std::uint32_t>(length) + 1);
            std::vector<std::uint8_t> swapped(length);
            form.byteSwap32(original.data(), swapped.data(), length);
            for (std::size_t i = 0; i < length; ++i) {
                // Index i maps to its mirror within the same four bytes: for i = 5, 4 + 3 - 1
                // gives original[6].
                ASSERT_EQ(swapped[i], original[(i & ~std::size_t{3}) + 3 - (i & 3)]) << length << " " << i;
            }
            form.byteSwap32(swapped.data(), swapped.data(), length); // in place, and back
            ASSERT_EQ(swapped, original) << length;

            for (const std::uint64_t position : positions) {
                auto masked = original;
                form.xorPositionMask(masked.data(), position, length);
                for (std::size_t i = 0; i < length; ++i) {
                    const std::uint64_t q = position + i;
                    // At position 0x1230 the mask byte is 0x30 ^ 0x12 = 0x22.
                    ASSERT_EQ(masked[i],
                              static_cast<std::uint8_t>(original[i] ^ (q & 0xFF) ^ ((q >> 8) & 0xFF)))
                        << position << "+" << i << " of " << length;
                }
            }
        }
    }
    // With an empty list the loop above would pass without checking anything.
    EXPECT_GE(kernelForms().size(), 1u);
}

} // namespace
} // namespace vx::crypto::detail
