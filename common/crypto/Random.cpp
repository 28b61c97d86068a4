/*
 * Draws random bytes from OpenSSL and turns them into bounded numbers. SystemRandom wraps
 * randomBytes as an IRandom, and both forms of randomBelow draw through that interface, so an
 * injected source takes the same path as the system one.
 */
#include "common/crypto/Random.h"

#include <algorithm>
#include <climits>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <string>

namespace vx::crypto {
namespace {

class SystemRandom final : public IRandom {
public:
    void fill(std::span<std::uint8_t> out) override { randomBytes(out); }
};

} // namespace

// OpenSSL's generator is seeded from getrandom() and reseeds itself; when it cannot get
// entropy RAND_bytes fails, and so do we.
void randomBytes(std::span<std::uint8_t> out) {
    std::uint8_t* data = out.data();
    std::size_t left = out.size();
    while (left != 0) {
        // RAND_bytes takes an int length, hence the pieces.
        const std::size_t piece = std::min<std::size_t>(left, INT_MAX);
        if (RAND_bytes(data, static_cast<int>(piece)) != 1) {
            char reason[256] = "unknown error";
            const unsigned long code = ERR_get_error();
            if (code != 0) {
                ERR_error_string_n(code, reason, sizeof reason);
            }
            // Only the first queued error is reported; the rest are dropped so that a later
            // OpenSSL check on this thread does not pick them up.
            ERR_clear_error();
            throw RandomSourceError(std::string("the system random source failed: ") + reason);
        }
        data += piece;
        left -= piece;
    }
}

std::uint32_t randomBelow(IRandom& source, std::uint32_t bound) {
    if (bound == 0) {
        throw std::invalid_argument("randomBelow: bound must be greater than zero");
    }
    // Values below 2^32 mod bound would make the low results more likely: draw again.
    const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
    for (;;) {
        std::uint8_t bytes[4];
        source.fill(bytes);
        // Assembled low byte first by shifts, so an injected source gives the same value on any
        // host byte order.
        const std::uint32_t value =
            static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
            (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        // For bound 10 the threshold is 2^32 mod 10 = 6: draws 0 to 5 are rejected and the
        // 4294967290 left give each result 429496729 times. A power of two has threshold 0 and
        // never redraws.
        if (value >= threshold) {
            return value % bound;
        }
    }
}

std::uint32_t randomBelow(std::uint32_t bound) {
    return randomBelow(systemRandom(), bound);
}

IRandom& systemRandom() {
    static SystemRandom source;
    return source;
}

} // namespace vx::crypto
