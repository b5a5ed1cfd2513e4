#pragma once

#include "base/LooseValue.h"
#include "tracking/WindowRecord.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumenveil {

class WindowServer;

// One list entry as a record; nothing when the entry has no usable window number.
std::optional<WindowRecord> windowRecordFromInfo(const LooseDictionary& info, WindowServer& server);

// Every entry converted, in list order; an entry without a record is skipped. A missing list,
// or one that holds anything but dictionaries, gives an empty list.
std::vector<WindowRecord> convertWindowList(const std::optional<std::vector<LooseValue>>& list,
                                            WindowServer& server);

std::vector<WindowRecord> readOnScreenWindows(WindowServer& server);
// The window by number, or nothing when it is gone or unreadable.
std::optional<WindowRecord> readWindow(WindowServer& server, std::uint32_t windowID);

// What the tracker compares to decide whether anything worth redrawing for changed: the
// frontmost process and, per window, its number, rounded frame, owner, layer, alpha and
// visibility (titles and names are left out). Comparable only within one process.
std::int64_t windowListSignature(std::span<const WindowRecord> windows,
                                 std::optional<std::int32_t> frontmostPID);

// Rounds halves away from zero; values beyond the 64-bit range saturate and not-a-number is 0.
std::int64_t roundedCoordinate(double value);

} // namespace lumenveil
