#include "platform/WindowRecord.h"

namespace lumenveil {

bool WindowRecord::operator==(const WindowRecord& other) const {
    return windowID == other.windowID && pid == other.pid && bundleID == other.bundleID &&
           ownerName == other.ownerName && windowName == other.windowName &&
           bounds.standardized() == other.bounds.standardized() && layer == other.layer &&
           alpha == other.alpha && isOnscreen == other.isOnscreen &&
           fullScreen == other.fullScreen && sticky == other.sticky;
}

} // namespace lumenveil

namespace {

// Mixes the running seed into itself, so the order of calls counts: the same two names swapped
// between fields normally give another hash.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

// Equal doubles must hash equally, and 0.0 == -0.0.
std::size_t hashDouble(double d) {
    return std::hash<double>{}(d == 0.0 ? 0.0 : d);
}

} // namespace

std::size_t std::hash<lumenveil::WindowRecord>::operator()(
    const lumenveil::WindowRecord& record) const noexcept {
    const auto bounds = record.bounds.standardized();
    std::size_t seed = 0;
    combine(seed, std::hash<std::uint32_t>{}(record.windowID));
    combine(seed, std::hash<std::int32_t>{}(record.pid));
    combine(seed, std::hash<std::string>{}(record.bundleID));
    combine(seed, std::hash<std::string>{}(record.ownerName));
    combine(seed, std::hash<std::string>{}(record.windowName));
    combine(seed, hashDouble(bounds.x));
    combine(seed, hashDouble(bounds.y));
    combine(seed, hashDouble(bounds.width));
    combine(seed, hashDouble(bounds.height));
    combine(seed, std::hash<std::int64_t>{}(record.layer));
    combine(seed, hashDouble(record.alpha));
    combine(seed, std::hash<bool>{}(record.isOnscreen));
    combine(seed, std::hash<bool>{}(record.fullScreen));
    combine(seed, std::hash<bool>{}(record.sticky));
    return seed;
}
