#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xkb_keymap;

namespace lumenveil::xkb {

// What a key (a Carbon key code, found by its evdev code) types in one layout (group) of an
// xkbcommon keymap, with Shift alone held or nothing held; nothing when it types no text.
std::optional<std::string> keyText(xkb_keymap* keymap, std::uint32_t group,
                                   std::uint32_t carbonKeyCode, bool shifted);

// The keysym name of the key's first level in that layout ("plus" for the German layout's
// plus key), as compositors' configurations name keys; nothing for a key without one.
std::optional<std::string> keysymName(xkb_keymap* keymap, std::uint32_t group,
                                      std::uint32_t carbonKeyCode);

} // namespace lumenveil::xkb
