#include "tracking/OnScreenWindows.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace lumenveil {
namespace {

// 2^63: the first double beyond the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

__extension__ using UInt128 = unsigned __int128;

// Multiply-fold: the 128-bit product's halves xored, the mixing step of the fast wy-family
// hashes.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const UInt128 product = static_cast<UInt128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t processSeed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    return seed;
}

// Fed one value at a time, each as a 64-bit word; no allocation. Words are mixed in pairs (one
// 128-bit multiply per two words), which halves the dependent multiply chain of a long list.
class SignatureHasher {
public:
    explicit SignatureHasher(std::uint64_t seed)
        : state_(seed) {}
    void feed(std::uint64_t word) {
        if (!hasPending_) {
            pending_ = word;
            hasPending_ = true;
            return;
        }
        state_ = fold(pending_ ^ state_ ^ 0xa0761d6478bd642full, word ^ 0xe7037ed1a0b428dbull);
        hasPending_ = false;
        count_ += 2;
    }
    std::int64_t finish() {
        if (hasPending_) {
            feed(0);
            --count_;
        }
        return std::bit_cast<std::int64_t>(fold(state_ ^ count_, 0x8ebc6af09c88c6e3ull));
    }

private:
    std::uint64_t state_;
    std::uint64_t pending_ = 0;
    std::uint64_t count_ = 0;
    bool hasPending_ = false;
};

std::uint64_t word(std::int64_t value) {
    return std::bit_cast<std::uint64_t>(value);
}

} // namespace

std::int64_t roundedCoordinate(double value) {
    // Beyond 2^52 every double is already an integer; below it, truncation plus the exact
    // remainder rounds without a library call (this runs four times per window per reading).
    constexpr double kExactLimit = 4503599627370496.0;
    if (std::abs(value) < kExactLimit) {
        auto truncated = static_cast<std::int64_t>(value);
        const double remainder = value - static_cast<double>(truncated);
        if (remainder >= 0.5) {
            ++truncated;
        } else if (remainder <= -0.5) {
            --truncated;
        }
        return truncated;
    }
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= kInt64Limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -kInt64Limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t windowListSignature(std::span<const WindowRecord> windows,
                                 std::optional<std::int32_t> frontmostPID) {
    SignatureHasher hasher(processSeed());
    if (frontmostPID) {
        hasher.feed(1);
        hasher.feed(static_cast<std::uint32_t>(*frontmostPID));
    } else {
        hasher.feed(0);
    }
    for (const auto& window : windows) {
        hasher.feed(window.windowID);
        hasher.feed(word(roundedCoordinate(window.bounds.x)));
        hasher.feed(word(roundedCoordinate(window.bounds.y)));
        hasher.feed(word(roundedCoordinate(std::abs(window.bounds.width))));
        hasher.feed(word(roundedCoordinate(std::abs(window.bounds.height))));
        hasher.feed(static_cast<std::uint32_t>(window.pid));
        hasher.feed(word(window.layer));
        // -0.0 and 0.0 are the same opacity.
        hasher.feed(std::bit_cast<std::uint64_t>(window.alpha == 0.0 ? 0.0 : window.alpha));
        hasher.feed(window.isOnscreen ? 1 : 0);
    }
    return hasher.finish();
}

} // namespace lumenveil
