#pragma once

#include <string>
#include <vector>

namespace lumenveil {

class BackgroundImages;
class HotkeyService;
class KeyboardLayout;
class KeyboardShortcuts;
class Screens;
class Wallpaper;

// The diagnostic probes' output lines, machine-readable, for a user's terminal.

// One line per display: whether its desktop picture is known, readable and drawable.
std::vector<std::string> wallpaperProbeLines(Screens& screens, Wallpaper& wallpaper,
                                             BackgroundImages& images);

// One line per distinct key combination the program would grab (the five shortcuts and the
// strength aliases), sorted by key code and mask, each grabbed and released before the next.
std::vector<std::string> hotkeyProbeLines(KeyboardShortcuts& shortcuts, HotkeyService& hotkeys,
                                          KeyboardLayout& layout);

} // namespace lumenveil
