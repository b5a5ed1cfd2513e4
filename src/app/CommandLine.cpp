#include "app/CommandLine.h"

#include <algorithm>

namespace lumenveil {

// A name without a branch here falls through to General, the empty one of a bare "--settings-tab="
// included, so a new page needs its own branch.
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

namespace {

// Both ends of the hand-over read these values, so changing one would make differing builds
// misread each other's switches.
constexpr std::uint32_t kStartInactiveBit = 1;
constexpr std::uint32_t kSettingsInBackgroundBit = 2;
// The upper limit for a received page. It relies on shortcuts being the last enumerator, so a page
// added after it has to be named here instead.
constexpr std::uint32_t kLastTab = static_cast<std::uint32_t>(SettingsTab::shortcuts);

} // namespace

// The shortcuts page (number 3) with both switches on gives {4, 3}; no page and no switches give
// {0, 0}.
std::array<std::uint32_t, 2> HandOver::toWords() const {
    return {tab ? 1 + static_cast<std::uint32_t>(*tab) : 0,
            (startInactive ? kStartInactiveBit : 0) |
                (settingsInBackground ? kSettingsInBackgroundBit : 0)};
}

HandOver HandOver::fromWords(const std::array<std::uint32_t, 2>& words) {
    HandOver handOver;
    // Testing for zero first also keeps the unsigned subtraction below from wrapping round. A
    // received 9 becomes min(8, 3) = 3, the shortcuts page.
    if (words[0] != 0) {
        // A page this version does not know is the last one it knows.
        handOver.tab = static_cast<SettingsTab>(std::min(words[0] - 1, kLastTab));
    }
    // Bits other than the two known ones are ignored: a second word of 5 sets startInactive alone.
    handOver.startInactive = (words[1] & kStartInactiveBit) != 0;
    handOver.settingsInBackground = (words[1] & kSettingsInBackgroundBit) != 0;
    return handOver;
}

// Several flags may be set at once and the first match wins, so "--help --wallpaper-probe" runs
// the probe.
CommandLine::Action CommandLine::action() const {
    if (hotkeyRegistrationProbe) {
        return Action::hotkeyProbe;
    }
    if (wallpaperProbe) {
        return Action::wallpaperProbe;
    }
    if (help) {
        return Action::help;
    }
    if (version) {
        return Action::version;
    }
    return doctor ? Action::doctor : Action::run;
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
        } else if (argument.starts_with(kTabPrefix)) {
            // Tests whether a page was set, not whether its name was known: "--settings-tab=xyz
            // --settings-tab=focus" stays on General.
            if (!result.settingsTab) {
                result.settingsTab =
                    settingsTabNamed(std::string_view(argument).substr(kTabPrefix.size()));
            }
        } else if (argument == "--doctor") {
            result.doctor = true;
        } else if (argument == "--json") {
            result.json = true;
        } else if (argument == "--help" || argument == "-h") {
            result.help = true;
        } else if (argument == "--version") {
            result.version = true;
        } else if (argument.starts_with("--")) {
            // Reached only when no branch above matched. An argument without the leading "--",
            // such as the program path, is dropped without being recorded.
            result.unknownSwitches.push_back(argument);
        }
    }
    return result;
}

const char* CommandLine::usage() {
    return "Usage: lumenveil [switch...]\n"
           "Dims and blurs everything but the windows you work in. Without a switch it runs in\n"
           "the tray; starting it again while it runs opens its settings window.\n"
           "\n"
           "  --start-inactive           start with Focus mode, Dim background and Cover desktop "
           "off\n"
           "  --settings-in-background   open the settings window behind the other windows\n"
           "  --settings-tab=NAME        the page the settings window opens on: general, focus,\n"
           "                             appearance or shortcuts (another name: general)\n"
           "  --doctor [--json]          check what the effects need of this desktop and say\n"
           "                             what to do; exit code 0 only when nothing is missing\n"
           "  --wallpaper-probe          print one WALLPAPER_PROBE line per display and exit\n"
           "  --hotkey-registration-probe\n"
           "                             print one CARBON_HOTKEY_PROBE line per key combination\n"
           "                             and exit; key and modifiers are the stored Carbon codes,\n"
           "                             status 0 means the X server granted the grab and a\n"
           "                             negative number that it refused it: -9878 another\n"
           "                             program holds it, -9870 the key is not on this keyboard;\n"
           "                             beside a running Lumenveil on Wayland, its own answers\n"
           "  --help, --version          this text, the version\n"
           "\n"
           "Settings: $XDG_CONFIG_HOME/lumenveil/settings.json (~/.config/lumenveil/).\n"
           "SIGTERM ends it cleanly. A compositing manager (such as picom) must run.\n";
}

} // namespace lumenveil
