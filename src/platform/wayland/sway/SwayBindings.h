#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace lumenveil::sway {

// A key combination as sway's configuration writes it: modifiers by their usual names (Ctrl,
// Alt, Shift, Super, Mod2, Mod3, Mod5) and the key by its keysym name or its X key code.
struct Combination {
    std::set<std::string> modifiers;
    std::string keysym;
    std::uint32_t keyCode = 0;
};

// Whether a bindsym or bindcode line of the configuration text binds the combination already
// ($variables set in the text are expanded; binding modes count too).
bool configurationBinds(std::string_view configuration, const Combination& combination);

// The configuration as sway reads it: the text of `file` with each `include` line replaced, in
// place, by the files it names, as sway's include does: $variables set before the line
// expanded, then environment variables, `~` and globs as a shell's (files in their sorted
// order), a relative path taken from the including file's directory, and a file read once
// however often it is named (sway reads it once too).
std::string withIncludes(std::string_view text, const std::filesystem::path& file);

// The binding command's verb and argument for the combination: by keysym name where the key
// has one ("bindsym", "Mod1+Ctrl+f"), which sway matches on every keyboard, virtual ones
// included; else by key code ("bindcode", "Mod1+Ctrl+41").
struct BindingWords {
    std::string verb;
    std::string argument;
};
BindingWords bindingWords(const Combination& combination);

} // namespace lumenveil::sway
