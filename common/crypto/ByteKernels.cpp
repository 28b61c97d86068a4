/*
 * Provides two byte transforms: reversing the bytes of each 32-bit word, and XORing each byte with
 * a mask derived from its 64-bit position. Each has a portable form and, on x86, vector forms that
 * must give the same results. The public functions choose a form on their first call and keep it
 * in a static function pointer. The vector swaps pass their tails to the next narrower form, while
 * the mask forms finish their own. kernelForms lists the forms this processor can run, so each can
 * be called directly.
 */
#include "common/crypto/ByteKernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VX_X86 1
#endif

namespace vx::crypto::detail {
namespace {

// kRamp[i] == i: the low mask byte over one 256-byte run of positions.
constexpr std::array<std::uint8_t, 256> makeRamp() {
    std::array<std::uint8_t, 256> ramp{};
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<std::uint8_t>(i);
    }
    return ramp;
}
// The alignment is required: the AVX2 form reads this table with _mm256_load_si256, which faults
// on an address that is not a multiple of 32.
alignas(64) constexpr std::array<std::uint8_t, 256> kRamp = makeRamp();

// Turns bytes 01 02 03 04 into 04 03 02 01. Only whole words are handled: with length 10 the words
// at 0 and 4 are swapped and bytes 8 and 9 of out are not written. Each word is read before it is
// stored, so in and out may be the same buffer.
void byteSwap32Scalar(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, in + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(out + i, &word, 4);
    }
}

// Within one run of positions that share their second byte the mask is kRamp[low..] ^ high;
// each form below walks the buffer run by run with its own widest loop inside.
void xorPositionMaskScalar(std::uint8_t* buffer, std::uint64_t position, std::size_t length) {
    while (length != 0) {
        // The mask byte is the lowest position byte XOR the second one: position 0x1234 gives 0x34
        // ^ 0x12 = 0x26. Higher position bits play no part, so the mask repeats every 65536 bytes.
        const auto low = static_cast<std::size_t>(position & 0xFF);
        const auto high = static_cast<std::uint8_t>((position >> 8) & 0xFF);
        // Stops at the next multiple of 256, which keeps high constant and the ramp index below
        // 256. Position 0x12F0 with length 40 gives a run of 16 with high 0x12, then a run of 24
        // from 0x1300 with high 0x13.
        const std::size_t run = std::min<std::size_t>(length, 256 - low);
        const std::uint8_t* ramp = kRamp.data() + low;
        // The multiplication copies high into all eight bytes without carries: 0x12 becomes
        // 0x1212121212121212.
        const std::uint64_t spread = 0x0101010101010101ULL * high;
        std::size_t i = 0;
        // memcpy allows any buffer alignment. Data, ramp and spread are combined byte for byte in
        // memory order, so the processor's byte order does not matter.
        for (; i + 8 <= run; i += 8) {
            std::uint64_t d;
            std::uint64_t r;
            std::memcpy(&d, buffer + i, 8);
            std::memcpy(&r, ramp + i, 8);
            d ^= r ^ spread;
            std::memcpy(buffer + i, &d, 8);
        }
        for (; i < run; ++i) {
            buffer[i] ^= static_cast<std::uint8_t>(ramp[i] ^ high);
        }
        buffer += run;
        position += run;
        length -= run;
    }
}

#ifdef VX_X86

// The target attribute lets this compile without SSSE3 enabled for the whole build, but running it
// on a processor without SSSE3 is an illegal instruction. Call it only after a check such as the
// one in chooseSwap.
__attribute__((target("ssse3"))) void byteSwap32Ssse3(const std::uint8_t* in, std::uint8_t* out,
                                                      std::size_t length) {
    // Entry n names the input byte that goes to output byte n, lowest first, so output byte 0
    // takes input byte 3.
    const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, order));
    }
    // At most 15 bytes are left here.
    byteSwap32Scalar(in + i, out + i, length - i);
}

__attribute__((target("avx2"))) void byteSwap32Avx2(const std::uint8_t* in, std::uint8_t* out,
                                                    std::size_t length) {
    // The AVX2 shuffle works within each 128-bit half, so the 16-byte pattern appears twice and
    // its indexes stay below 16.
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, //
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    std::size_t i = 0;
    // A length of 116 takes one round of 64 here and one of 32 below, then 20 bytes go to the
    // SSSE3 form, which does 16 and leaves 4 to the scalar form.
    for (; i + 64 <= length; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), _mm256_shuffle_epi8(b, order));
    }
    for (; i + 32 <= length; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(a, order));
    }
    byteSwap32Ssse3(in + i, out + i, length - i);
}

// Handles whole 256-byte runs first when the start allows it, then lets the general loop take the
// rest or, for other starts, the entire buffer. Needs a processor with AVX2.
__attribute__((target("avx2"))) void xorPositionMaskAvx2(std::uint8_t* buffer, std::uint64_t position,
                                                         std::size_t length) {
    // Whole runs that start at a multiple of 256 (every sector does): the ramp stays in
    // registers and the high byte is a vector counter, so each 32 bytes cost one load, two
    // XORs and one store.
    if ((position & 0xFF) == 0 && length >= 256) {
        const auto* ramp = reinterpret_cast<const __m256i*>(kRamp.data());
        const __m256i r0 = _mm256_load_si256(ramp + 0);
        const __m256i r1 = _mm256_load_si256(ramp + 1);
        const __m256i r2 = _mm256_load_si256(ramp + 2);
        const __m256i r3 = _mm256_load_si256(ramp + 3);
        const __m256i r4 = _mm256_load_si256(ramp + 4);
        const __m256i r5 = _mm256_load_si256(ramp + 5);
        const __m256i r6 = _mm256_load_si256(ramp + 6);
        const __m256i r7 = _mm256_load_si256(ramp + 7);
        const __m256i one = _mm256_set1_epi8(1);
        // Holds the second position byte of the current run in all 32 lanes.
        __m256i high = _mm256_set1_epi8(static_cast<char>((position >> 8) & 0xFF));
        const std::size_t runs = length / 256;
        for (std::size_t run = 0; run < runs; ++run) {
            auto* data = reinterpret_cast<__m256i*>(buffer + run * 256);
            _mm256_storeu_si256(data + 0,
                                _mm256_xor_si256(_mm256_loadu_si256(data + 0), _mm256_xor_si256(r0, high)));
            _mm256_storeu_si256(data + 1,
                                _mm256_xor_si256(_mm256_loadu_si256(data + 1), _mm256_xor_si256(r1, high)));
            _mm256_storeu_si256(data + 2,
                                _mm256_xor_si256(_mm256_loadu_si256(data + 2), _mm256_xor_si256(r2, high)));
            _mm256_storeu_si256(data + 3,
                                _mm256_xor_si256(_mm256_loadu_si256(data + 3), _mm256_xor_si256(r3, high)));
            _mm256_storeu_si256(data + 4,
                                _mm256_xor_si256(_mm256_loadu_si256(data + 4), _mm256_xor_si256(r4, high)));
            _mm256_storeu_si256(data + 5,
                                _mm256_xor_si256(_mm256_loadu_si256(data + 5), _mm256_xor_si256(r5, high)));
            _mm256_storeu_si256(data + 6,
                                _mm256_xor_si256(_mm256_loadu_si256(data + 6), _mm256_xor_si256(r6, high)));
            _mm256_storeu_si256(data + 7,
                                _mm256_xor_si256(_mm256_loadu_si256(data + 7), _mm256_xor_si256(r7, high)));
            // Byte lanes wrap from 0xFF to 0, just as (position >> 8) & 0xFF does when the
            // position passes a multiple of 65536.
            high = _mm256_add_epi8(high, one);
        }
        // All three must move together for the loop below to continue correctly. A length of 600
        // gives 2 runs and leaves 88 bytes, with position still at a multiple of 256.
        buffer += runs * 256;
        position += runs * 256;
        length -= runs * 256;
    }
    // After the block above at most one pass remains; for an unaligned start this loop does all
    // the work, one run at a time.
    while (length != 0) {
        const auto low = static_cast<std::size_t>(position & 0xFF);
        const auto high = static_cast<std::uint8_t>((position >> 8) & 0xFF);
        const std::size_t run = std::min<std::size_t>(length, 256 - low);
        const std::uint8_t* ramp = kRamp.data() + low;
        const __m256i spread = _mm256_set1_epi8(static_cast<char>(high));
        std::size_t i = 0;
        for (; i + 32 <= run; i += 32) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + i));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ramp + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(buffer + i),
                                _mm256_xor_si256(d, _mm256_xor_si256(r, spread)));
        }
        // Fewer than 32 bytes of the run remain, so one 16-byte step is enough: 88 bytes go as 32,
        // 32, 16 and then 8 single bytes.
        if (i + 16 <= run) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ramp + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i),
                             _mm_xor_si128(d, _mm_xor_si128(r, _mm256_castsi256_si128(spread))));
            i += 16;
        }
        for (; i < run; ++i) {
            buffer[i] ^= static_cast<std::uint8_t>(ramp[i] ^ high);
        }
        buffer += run;
        position += run;
        length -= run;
    }
}

// SSE2 is part of x86-64, so there this form needs neither a target attribute nor a run-time
// check. It walks the same runs as the scalar form, 16 bytes at a time.
void xorPositionMaskSse2(std::uint8_t* buffer, std::uint64_t position, std::size_t length) {
    while (length != 0) {
        const auto low = static_cast<std::size_t>(position & 0xFF);
        const auto high = static_cast<std::uint8_t>((position >> 8) & 0xFF);
        const std::size_t run = std::min<std::size_t>(length, 256 - low);
        const std::uint8_t* ramp = kRamp.data() + low;
        const __m128i spread = _mm_set1_epi8(static_cast<char>(high));
        std::size_t i = 0;
        for (; i + 16 <= run; i += 16) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ramp + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i),
                             _mm_xor_si128(d, _mm_xor_si128(r, spread)));
        }
        // Finishes the up to 15 bytes left in this run, so the next one starts at a multiple of
        // 256.
        for (; i < run; ++i) {
            buffer[i] ^= static_cast<std::uint8_t>(ramp[i] ^ high);
        }
        buffer += run;
        position += run;
        length -= run;
    }
}

#endif

using SwapFunction = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);
using MaskFunction = void (*)(std::uint8_t*, std::uint64_t, std::size_t);

SwapFunction chooseSwap() {
#ifdef VX_X86
    // Makes the feature checks valid even if the first call comes from a static initialiser,
    // before the runtime has set up its processor data.
    __builtin_cpu_init();
    // The widest form is tested first; in the other order an AVX2 processor would stop at SSSE3.
    if (__builtin_cpu_supports("avx2")) {
        return byteSwap32Avx2;
    }
    if (__builtin_cpu_supports("ssse3")) {
        return byteSwap32Ssse3;
    }
#endif
    return byteSwap32Scalar;
}

MaskFunction chooseMask() {
#ifdef VX_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return xorPositionMaskAvx2;
    }
    return xorPositionMaskSse2;
#else
    return xorPositionMaskScalar;
#endif
}

} // namespace

std::vector<KernelForm> kernelForms() {
    // The portable pair comes first and is present on every processor, which makes it the
    // reference for the others.
    std::vector<KernelForm> forms = {{"portable", byteSwap32Scalar, xorPositionMaskScalar}};
#ifdef VX_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) {
        // The mask has no SSSE3 form, so the SSE2 one is paired with the SSSE3 swap.
        forms.push_back({"SSSE3/SSE2", byteSwap32Ssse3, xorPositionMaskSse2});
    }
    if (__builtin_cpu_supports("avx2")) {
        forms.push_back({"AVX2", byteSwap32Avx2, xorPositionMaskAvx2});
    }
#endif
    return forms;
}

void byteSwap32(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    // The choice is made once, with thread-safe initialisation; later calls cost only an indirect
    // call.
    static const SwapFunction function = chooseSwap();
    function(in, out, length);
}

// XOR undoes itself, so a second call with the same position restores the buffer. A buffer may be
// split across calls if each part is given the position of its own first byte.
void xorPositionMask(std::uint8_t* buffer, std::uint64_t position, std::size_t length) {
    static const MaskFunction function = chooseMask();
    function(buffer, position, length);
}

} // namespace vx::crypto::detail
