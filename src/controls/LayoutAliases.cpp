/*
 * Derives the extra strength shortcuts from the keyboard layout, keeping no state of its own. The
 * keys found by readLayoutSymbols are passed to strengthAliasShortcuts, and strengthAliasName
 * gives each resulting shortcut a name.
 */
#include "controls/LayoutAliases.h"

#include "platform/Keyboard.h"

#include <algorithm>
#include <set>

namespace lumenveil {
namespace {

// Carbon key codes of the keys the defaults use.
constexpr std::uint32_t kEqualKey = 24;
constexpr std::uint32_t kMinusKey = 27;
constexpr std::uint32_t kKeypadPlus = 69;
constexpr std::uint32_t kKeypadMinus = 78;

} // namespace

std::vector<LayoutSymbolKey> readLayoutSymbols(KeyboardLayout& layout) {
    std::vector<LayoutSymbolKey> result;
    if (!layout.isAvailable()) {
        return result;
    }
    for (int keyCode = 0; keyCode <= 127; ++keyCode) {
        for (const bool shifted : {false, true}) {
            const auto text = layout.translate(keyCode, shifted);
            if (text && (*text == "+" || *text == "-")) {
                result.push_back({*text, keyCode, shifted});
            }
        }
    }
    return result;
}

std::vector<Shortcut> strengthAliasShortcuts(StrengthDirection direction,
                                             const std::optional<Shortcut>& current,
                                             const std::vector<LayoutSymbolKey>& symbols) {
    if (!current) {
        return {};
    }
    std::set<Shortcut> candidates;
    std::string symbol;
    if (direction == StrengthDirection::decrease) {
        if (*current != Shortcut{kMinusKey, kControlOption}) {
            return {};
        }
        candidates = {{kMinusKey, kControlOption}, {kKeypadMinus, kControlOption}};
        symbol = "-";
    } else {
        // Key 24 counts as the default with or without Shift; whichever form is not current
        // becomes an alias.
        if (*current != Shortcut{kEqualKey, kControlOption} &&
            *current != Shortcut{kEqualKey, kControlOptionShift}) {
            return {};
        }
        candidates = {{kEqualKey, kControlOption},
                      {kEqualKey, kControlOptionShift},
                      {kKeypadPlus, kControlOption}};
        symbol = "+";
    }
    for (const auto& key : symbols) {
        if (key.symbol == symbol) {
            // The set drops keys that are already candidates. With key 24 and Control-Option-Shift
            // current and "+" unshifted on key 30, the result is keys 24, 30 and 69, each with
            // Control-Option.
            candidates.insert({static_cast<std::uint32_t>(key.keyCode),
                               key.shifted ? kControlOptionShift : kControlOption});
        }
    }
    // Left in, the current shortcut would be registered under two names.
    candidates.erase(*current);
    return {candidates.begin(), candidates.end()};
}

std::string strengthAliasName(StrengthDirection direction, const Shortcut& shortcut) {
    // The direction is written as 1 or -1, so keypad minus becomes "strengthAlias.-1.78.6144".
    // Equal names mean the same direction and combination, which lets callers reuse a handler by
    // name.
    return "strengthAlias." + std::to_string(static_cast<int>(direction)) + "." +
           std::to_string(shortcut.keyCode) + "." + std::to_string(shortcut.modifiers);
}

} // namespace lumenveil
