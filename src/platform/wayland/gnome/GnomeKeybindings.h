#pragma once

#include <string>

namespace lumenveil::gnome {

// Which of GNOME's own shortcuts has the accelerator, as its settings name it ("GNOME's “Switch
// to workspace 2”"): the window manager's, the Shell's, Mutter's, the settings daemon's media
// keys and the user's custom shortcuts, all of which the Shell grabs before us. Empty when none
// does (another extension's grab, say).
std::string keybindingHolding(const std::string& accelerator);

} // namespace lumenveil::gnome
