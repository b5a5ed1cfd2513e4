#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumenveil::uslayout {

// What a key (a Carbon key code, by its place on an ANSI keyboard) types on the US layout,
// where no layout can be asked; nothing for keys that type no text.
std::optional<std::string> text(std::uint32_t carbonKeyCode, bool shifted);

// The key's XKB keysym name on the US layout ("f", "minus", "F5", "Left"), as compositors'
// configurations name keys; nothing for keys it does not know.
std::optional<std::string> keysymName(std::uint32_t carbonKeyCode);

} // namespace lumenveil::uslayout
