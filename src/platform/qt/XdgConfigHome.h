#pragma once

#include <cstdlib>
#include <filesystem>

namespace lumenveil {

// $XDG_CONFIG_HOME, or ~/.config where it is unset or not absolute, as the XDG base
// directory rules have it.
inline std::filesystem::path xdgConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config && std::filesystem::path(config).is_absolute()) {
        return config;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".config";
}

} // namespace lumenveil
