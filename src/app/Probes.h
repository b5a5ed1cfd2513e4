#pragma once

#include "controls/KeyboardShortcuts.h"
#include "platform/Keyboard.h"

#include <string>
#include <vector>

namespace lumenveil {

class BackgroundImages;
class KeyboardLayout;
class Screens;
class Wallpaper;

// The diagnostic probes' output lines, machine-readable, for a user's terminal.

// One line per display: whether its desktop picture is known, readable and drawable.
std::vector<std::string> wallpaperProbeLines(Screens& screens, Wallpaper& wallpaper,
                                             BackgroundImages& images);

// Every distinct key combination the program would grab for the named shortcuts that have one
// and the strength aliases, sorted by key code and mask, each grabbed and released before the
// next (or, beside a running program, answered from what it holds), with the status the grab
// returned (0: it worked).
struct ProbedHotkey {
    Shortcut shortcut;
    HotkeyService::Probe probe;
};
std::vector<ProbedHotkey> probeHotkeys(KeyboardShortcuts& shortcuts, HotkeyService& hotkeys,
                                       KeyboardLayout& layout,
                                       const std::vector<std::string>& names);

// The five shortcuts with defaults and the aliases, one line per combination.
std::vector<std::string> hotkeyProbeLines(KeyboardShortcuts& shortcuts, HotkeyService& hotkeys,
                                          KeyboardLayout& layout);

} // namespace lumenveil
