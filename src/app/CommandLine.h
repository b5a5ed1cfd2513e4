#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumenveil {

enum class SettingsTab { general, focus, appearance, shortcuts };

// The tab named after "--settings-tab="; a name that is not exactly one of the four (case
// included) selects General.
SettingsTab settingsTabNamed(std::string_view name);

// What a second start hands over to the running program: the page to show, whether the
// effects go off, and whether the window stays behind the others.
struct HandOver {
    std::optional<SettingsTab> tab;
    bool startInactive = false;
    bool settingsInBackground = false;
    bool operator==(const HandOver&) const = default;
    // Two words of a client message: the page (0 for none, else 1 + its number) and the
    // switches as bits. A start of an older version sends the first word alone.
    std::array<std::uint32_t, 2> toWords() const;
    static HandOver fromWords(const std::array<std::uint32_t, 2>& words);
};

// The switches of the process's argument list. Every element is compared, the program path
// included, by exact equality; anything else is ignored.
struct CommandLine {
    bool hotkeyRegistrationProbe = false;
    bool wallpaperProbe = false;
    bool startInactive = false;
    bool settingsInBackground = false;
    // Set by the first argument that begins with "--settings-tab="; later ones do not count.
    std::optional<SettingsTab> settingsTab;
    // The desktop's diagnosis instead of the program, as text or as JSON.
    bool doctor = false;
    bool json = false;
    bool help = false;
    bool version = false;
    // Switches ("--…") the program does not know; they are ignored, and said so.
    std::vector<std::string> unknownSwitches;

    // What this start does, by precedence: the hotkey probe over everything, then the
    // wallpaper probe, then help, the version and the doctor; otherwise the program runs.
    enum class Action { hotkeyProbe, wallpaperProbe, help, version, doctor, run };
    Action action() const;
    HandOver handOver() const { return {settingsTab, startInactive, settingsInBackground}; }

    static CommandLine parse(std::span<const std::string> arguments);
    // What --help prints.
    static const char* usage();
};

} // namespace lumenveil
