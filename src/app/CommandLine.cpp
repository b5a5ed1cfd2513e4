#include "app/CommandLine.h"

namespace lumenveil {

SettingsTab settingsTabNamed(std::string_view name) {
    if (name == "focus") {
        return SettingsTab::focus;
    }
    if (name == "appearance") {
        return SettingsTab::appearance;
    }
    if (name == "shortcuts") {
        return SettingsTab::shortcuts;
    }
    return SettingsTab::general;
}

CommandLine CommandLine::parse(std::span<const std::string> arguments) {
    constexpr std::string_view kTabPrefix = "--settings-tab=";
    CommandLine result;
    for (const std::string& argument : arguments) {
        if (argument == "--hotkey-registration-probe") {
            result.hotkeyRegistrationProbe = true;
        } else if (argument == "--wallpaper-probe") {
            result.wallpaperProbe = true;
        } else if (argument == "--start-inactive") {
            result.startInactive = true;
        } else if (argument == "--settings-in-background") {
            result.settingsInBackground = true;
        } else if (argument.starts_with(kTabPrefix) && !result.settingsTab) {
            result.settingsTab =
                settingsTabNamed(std::string_view(argument).substr(kTabPrefix.size()));
        }
    }
    return result;
}

} // namespace lumenveil
