#pragma once

#include "controls/KeyboardShortcuts.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumenveil {

class KeyboardLayout;

// How a menu shows a stored shortcut, in the portable key-sequence text Linux toolkits read
// ("Ctrl+Alt+F"): the modifiers, then the key as the current layout types it (letters in
// capitals), or the key's name for keys that type nothing. Shift with the equals key reads as
// plus ("Ctrl+Alt++"). Nothing for a key the layout cannot name.
std::optional<std::string> shortcutText(const Shortcut& shortcut, KeyboardLayout& layout);

// The shortcuts people can set, by name, with the titles they know them by, in the order the
// settings window lists them.
const std::vector<std::pair<std::string, std::string>>& shortcutTitles();

// The title of any shortcut the program registers: one of the above, or the other key a
// layout gives a strength step ("Increase dimming (second key)"); the name itself otherwise.
std::string shortcutTitle(const std::string& name);

} // namespace lumenveil
