#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace vx::crypto {

// Cryptographically strong random bytes from the system source. There is no fallback:
// when the source fails this throws RandomSourceError rather than return predictable bytes.
void randomBytes(std::span<std::uint8_t> out);

class RandomSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The random source as an interface, so that tests can inject a predictable one.
class IRandom {
public:
    virtual ~IRandom() = default;
    virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The system random source.
IRandom& systemRandom();

// A uniformly distributed value in [0, bound) without modulo bias, by rejection sampling;
// bound must be > 0 (std::invalid_argument otherwise).
[[nodiscard]] std::uint32_t randomBelow(std::uint32_t bound);
[[nodiscard]] std::uint32_t randomBelow(IRandom& source, std::uint32_t bound);

} // namespace vx::crypto
