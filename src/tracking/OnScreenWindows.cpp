#include "tracking/OnScreenWindows.h"

#include "platform/WindowServer.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace lumenveil {
namespace {

// 2^63: the first double beyond the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

std::optional<double> numberAt(const LooseDictionary& info, std::string_view key) {
    const auto* value = info.find(key);
    if (!value || !value->isNumber()) {
        return std::nullopt;
    }
    return value->number();
}

// An integer, or a floating-point number without a fraction, that fits in 64 bits.
std::optional<std::int64_t> integralAt(const LooseDictionary& info, std::string_view key) {
    const auto* value = info.find(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value->value)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&value->value)) {
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -kInt64Limit && *d < kInt64Limit) {
            return static_cast<std::int64_t>(*d);
        }
    }
    return std::nullopt;
}

std::string textAt(const LooseDictionary& info, std::string_view key) {
    const auto* value = info.find(key);
    const auto* text = value ? value->text() : nullptr;
    return text ? *text : std::string();
}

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

std::optional<WindowRecord> windowRecordFromInfo(const LooseDictionary& info,
                                                 WindowServer& server) {
    WindowRecord record;
    if (const auto pid = integralAt(info, windowinfo::ownerPID);
        pid && *pid >= std::numeric_limits<std::int32_t>::min() &&
        *pid <= std::numeric_limits<std::int32_t>::max()) {
        record.pid = static_cast<std::int32_t>(*pid);
    }
    const auto number = integralAt(info, windowinfo::number);
    if (!number || *number <= 0 || *number > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    record.windowID = static_cast<std::uint32_t>(*number);
    record.layer = integralAt(info, windowinfo::layer).value_or(0);
    record.alpha = numberAt(info, windowinfo::alpha).value_or(1.0);
    if (const auto* boundsValue = info.find(windowinfo::bounds)) {
        if (const auto* bounds = boundsValue->dictionary()) {
            record.bounds = Rect{numberAt(*bounds, windowinfo::boundsX).value_or(0),
                                 numberAt(*bounds, windowinfo::boundsY).value_or(0),
                                 numberAt(*bounds, windowinfo::boundsWidth).value_or(0),
                                 numberAt(*bounds, windowinfo::boundsHeight).value_or(0)};
        }
    }
    record.bundleID = server.applicationID(record.pid).value_or("");
    record.ownerName = textAt(info, windowinfo::ownerName);
    record.windowName = textAt(info, windowinfo::name);
    record.isOnscreen = true;
    return record;
}

std::vector<WindowRecord> convertWindowList(const std::optional<std::vector<LooseValue>>& list,
                                            WindowServer& server) {
    std::vector<WindowRecord> records;
    if (!list) {
        return records;
    }
    records.reserve(list->size());
    for (const auto& entry : *list) {
        const auto* info = entry.dictionary();
        if (!info) {
            return {};
        }
        if (auto record = windowRecordFromInfo(*info, server)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::vector<WindowRecord> readOnScreenWindows(WindowServer& server) {
    return convertWindowList(server.copyOnScreenWindows(), server);
}

std::optional<WindowRecord> readWindow(WindowServer& server, std::uint32_t windowID) {
    auto records = convertWindowList(server.copyWindow(windowID), server);
    if (records.empty()) {
        return std::nullopt;
    }
    return std::move(records.front());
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
