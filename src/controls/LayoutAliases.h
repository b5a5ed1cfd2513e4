#pragma once

#include "controls/KeyboardShortcuts.h"

#include <string>
#include <vector>

namespace lumenveil {

class KeyboardLayout;

// A key of the current layout that types "+" or "-".
struct LayoutSymbolKey {
    std::string symbol;
    int keyCode = 0;
    bool shifted = false;
    bool operator==(const LayoutSymbolKey&) const = default;
};

enum class StrengthDirection { increase = 1, decrease = -1 };
inline constexpr StrengthDirection kStrengthDirections[] = {StrengthDirection::increase,
                                                            StrengthDirection::decrease};

// How much one press of a strength key changes the strength.
inline constexpr double kStrengthStep = 0.05;
inline double strengthDelta(StrengthDirection direction) {
    return direction == StrengthDirection::increase ? kStrengthStep : -kStrengthStep;
}

// Modifier masks of the strength keys: Control-Option, and Control-Option-Shift.
inline constexpr std::uint32_t kControlOption = carbon::controlKey | carbon::optionKey;
inline constexpr std::uint32_t kControlOptionShift = kControlOption | carbon::shiftKey;

// Every key of the layout (Carbon codes 0...127, unshifted before shifted) that types exactly
// "+" or "-"; empty without a layout.
std::vector<LayoutSymbolKey> readLayoutSymbols(KeyboardLayout& layout);

// The extra shortcuts that make the direction's default shortcut work wherever the layout puts
// its symbol, keypad included; none once the user chose another shortcut. Sorted, without the
// shortcut itself.
std::vector<Shortcut> strengthAliasShortcuts(StrengthDirection direction,
                                             const std::optional<Shortcut>& current,
                                             const std::vector<LayoutSymbolKey>& symbols);

// "strengthAlias.1.69.6144" for keypad plus.
std::string strengthAliasName(StrengthDirection direction, const Shortcut& shortcut);

// Turns the fn key's flags-changed events into one toggle per press.
struct FunctionKeyToggle {
    bool wasDown = false;
    // True when this edge should toggle Focus mode: the key went from up to down.
    bool handleEdge(bool isDown) {
        const bool wasAlreadyDown = wasDown;
        wasDown = isDown;
        return isDown && !wasAlreadyDown;
    }
};

} // namespace lumenveil
