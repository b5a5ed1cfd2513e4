#pragma once

#include "controls/KeyboardShortcuts.h"

#include <optional>
#include <string>

namespace lumenveil {

class KeyboardLayout;

// How a menu shows a stored shortcut, in the portable key-sequence text Linux toolkits read
// ("Ctrl+Alt+F"): the modifiers, then the key as the current layout types it (letters in
// capitals), or the key's name for keys that type nothing. Shift with the equals key reads as
// plus ("Ctrl+Alt++"). Nothing for a key the layout cannot name.
std::optional<std::string> shortcutText(const Shortcut& shortcut, KeyboardLayout& layout);

} // namespace lumenveil
