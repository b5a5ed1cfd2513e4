#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace lumenveil::xkb {

// The names xkbcommon compiles a keymap from; an empty one leaves the choice to XKB_DEFAULT_*
// and then to xkbcommon's default, as compositors do.
struct Names {
    std::string rules, model, layout, variant, options;
    bool operator==(const Names&) const = default;
};

// The keymap those names make; null when xkbcommon knows no such layout.
xkb_keymap* compileKeymap(xkb_context* context, const Names& names);

// What a key (a Carbon key code, found by its evdev code) types in one layout (group) of an
// xkbcommon keymap, with Shift alone held or nothing held; nothing when it types no text.
std::optional<std::string> keyText(xkb_keymap* keymap, std::uint32_t group,
                                   std::uint32_t carbonKeyCode, bool shifted);

// The keysym name of the key's first level in that layout ("plus" for the German layout's
// plus key), as compositors' configurations name keys; nothing for a key without one.
std::optional<std::string> keysymName(xkb_keymap* keymap, std::uint32_t group,
                                      std::uint32_t carbonKeyCode);

// The keysym the key types in that layout, with Shift alone held or nothing held; nothing for
// a key the layout leaves empty.
std::optional<std::uint32_t> keysym(xkb_keymap* keymap, std::uint32_t group,
                                    std::uint32_t carbonKeyCode, bool shifted);

} // namespace lumenveil::xkb
