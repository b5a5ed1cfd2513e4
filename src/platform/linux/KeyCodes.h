#pragma once

#include <cstdint>
#include <optional>

namespace lumenveil {

// Shortcuts keep the Carbon virtual key codes of the stored settings; the desktop layer finds
// the same physical key through its Linux input (evdev) code. One table serves both ways.
std::optional<std::uint32_t> evdevCodeForCarbonKey(std::uint32_t carbonKeyCode);
std::optional<std::uint32_t> carbonKeyForEvdevCode(std::uint32_t evdevCode);

} // namespace lumenveil
