#pragma once

#include "platform/WindowRecord.h"

#include <cstdint>
#include <optional>
#include <span>

namespace lumenveil {

// What the tracker compares to decide whether anything worth redrawing for changed: the
// frontmost process and, per window, its number, rounded frame, owner, layer, alpha and
// visibility (titles and names are left out). Comparable only within one process.
std::int64_t windowListSignature(std::span<const WindowRecord> windows,
                                 std::optional<std::int32_t> frontmostPID);

// Rounds halves away from zero; values beyond the 64-bit range saturate and not-a-number is 0.
std::int64_t roundedCoordinate(double value);

} // namespace lumenveil
