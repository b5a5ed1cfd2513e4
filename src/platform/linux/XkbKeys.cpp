#include "platform/linux/XkbKeys.h"

#include "platform/linux/KeyCodes.h"

#include <xkbcommon/xkbcommon.h>

namespace lumenveil::xkb {
namespace {

// X key codes, which xkbcommon uses, are evdev codes plus 8.
std::optional<xkb_keycode_t> xkbCode(std::uint32_t carbonKeyCode) {
    const auto evdev = evdevCodeForCarbonKey(carbonKeyCode);
    // Carbon 0 is evdev 30 and so X key code 38; a key without an evdev code stays empty.
    return evdev ? std::optional<xkb_keycode_t>(*evdev + 8) : std::nullopt;
}

// A state of the keymap in that layout, Shift held or not; null when it cannot be made.
xkb_state* probeState(xkb_keymap* keymap, std::uint32_t group, bool shifted) {
    // The caller owns the returned state and has to release it with xkb_state_unref.
    xkb_state* probe = keymap ? xkb_state_new(keymap) : nullptr;
    if (probe) {
        const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        // The index becomes a bit: index 0 gives mask 1. A keymap without Shift gets mask 0 and
        // answers as if nothing were held.
        const xkb_mod_mask_t mods = shifted && shift != XKB_MOD_INVALID ? (1u << shift) : 0;
        // The mask is passed as held modifiers and the group as the locked layout; latched and
        // locked modifiers stay clear, so Caps Lock has no influence.
        xkb_state_update_mask(probe, mods, 0, 0, 0, 0, group);
    }
    return probe;
}

} // namespace

xkb_keymap* compileKeymap(xkb_context* context, const Names& names) {
    if (!context) {
        return nullptr;
    }
    // xkbcommon takes null as "not given". The pointers lead into names, which outlives the call
    // below.
    const auto orNull = [](const std::string& name) {
        return name.empty() ? nullptr : name.c_str();
    };
    const xkb_rule_names rmlvo{orNull(names.rules), orNull(names.model), orNull(names.layout),
                               orNull(names.variant), orNull(names.options)};
    return xkb_keymap_new_from_names(context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

std::optional<std::string> keyText(xkb_keymap* keymap, std::uint32_t group,
                                   std::uint32_t carbonKeyCode, bool shifted) {
    const auto key = xkbCode(carbonKeyCode);
    xkb_state* probe = key ? probeState(keymap, group, shifted) : nullptr;
    if (!probe) {
        return std::nullopt;
    }
    char text[16] = {};
    const int length = xkb_state_key_get_utf8(probe, *key, text, sizeof text);
    xkb_state_unref(probe);
    // The length is what the whole text needs without its terminating zero, so 16 or more means it
    // was cut; up to 15 bytes are returned.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
        return std::nullopt;
    }
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<std::string> keysymName(xkb_keymap* keymap, std::uint32_t group,
                                      std::uint32_t carbonKeyCode) {
    const auto key = xkbCode(carbonKeyCode);
    if (!keymap || !key) {
        return std::nullopt;
    }
    const xkb_keysym_t* syms = nullptr;
    // Level 0 is the key without modifiers, so no state is needed. The symbols belong to the
    // keymap and are not freed; if there are several, the first gives the name.
    if (xkb_keymap_key_get_syms_by_level(keymap, *key, group, 0, &syms) < 1) {
        return std::nullopt;
    }
    char name[64] = {};
    if (xkb_keysym_get_name(syms[0], name, sizeof name) <= 0) {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::uint32_t> keysym(xkb_keymap* keymap, std::uint32_t group,
                                    std::uint32_t carbonKeyCode, bool shifted) {
    const auto key = xkbCode(carbonKeyCode);
    xkb_state* probe = key ? probeState(keymap, group, shifted) : nullptr;
    if (!probe) {
        return std::nullopt;
    }
    // xkbcommon answers XKB_KEY_NoSymbol also when the key yields several symbols at once, so such
    // a key gives nothing here.
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(probe, *key);
    xkb_state_unref(probe);
    return sym == XKB_KEY_NoSymbol ? std::nullopt : std::optional<std::uint32_t>(sym);
}

} // namespace lumenveil::xkb
