#include "app/Probes.h"

#include "base/RegularFile.h"
#include "controls/HotkeyController.h"
#include "controls/KeyboardShortcuts.h"
#include "controls/LayoutAliases.h"
#include "overlay/BackgroundImages.h"
#include "platform/Keyboard.h"
#include "platform/Screens.h"
#include "platform/Wallpaper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenveil {
namespace {

// A picture file is read whole, as the probe reports its size.
constexpr std::size_t kMaximumPictureBytes = std::size_t{256} * 1024 * 1024;

} // namespace

std::vector<std::string> wallpaperProbeLines(Screens& screens, Wallpaper& wallpaper,
                                             BackgroundImages& images) {
    std::vector<std::string> lines;
    for (const auto& screen : screens.screens()) {
        const auto path = wallpaper.desktopImagePath(screen);
        // A display without a known path still gets a line, so the number of lines equals the
        // number of displays.
        if (!path) {
            lines.push_back("WALLPAPER_PROBE url=nil readable=false");
            continue;
        }
        const auto read = readRegularFile(*path, kMaximumPictureBytes);
        if (read.error != 0) {
            lines.push_back("WALLPAPER_PROBE readable=false url=" + *path +
                            " error=" + std::strerror(read.error));
            continue;
        }
        // The file could be read, but readable is true only if an image also comes of it. A text
        // file named as wallpaper therefore gives readable=false together with its byte count and
        // no error.
        const bool drawable = images.wallpaperImage(screen) != nullptr;
        lines.push_back(std::string("WALLPAPER_PROBE readable=") + (drawable ? "true" : "false") +
                        " bytes=" + std::to_string(read.bytes.size()) + " url=" + *path);
    }
    return lines;
}

std::vector<ProbedHotkey> probeHotkeys(KeyboardShortcuts& shortcuts, HotkeyService& hotkeys,
                                       KeyboardLayout& layout,
                                       const std::vector<std::string>& names) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> combinations;
    for (const auto& name : names) {
        if (const auto shortcut = shortcuts.shortcut(name)) {
            combinations.emplace(shortcut->keyCode, shortcut->modifiers);
        }
    }
    const auto symbols = readLayoutSymbols(layout);
    for (const auto& [direction, name] :
         {std::pair{StrengthDirection::increase, "increaseStrength"},
          std::pair{StrengthDirection::decrease, "decreaseStrength"}}) {
        for (const auto& alias :
             strengthAliasShortcuts(direction, shortcuts.shortcut(name), symbols)) {
            combinations.emplace(alias.keyCode, alias.modifiers);
        }
    }
    std::vector<ProbedHotkey> probed;
    for (const auto& [keyCode, modifiers] : combinations) {
        probed.push_back({Shortcut{keyCode, modifiers}, hotkeys.probeHotKey(keyCode, modifiers)});
    }
    return probed;
}

std::vector<std::string> hotkeyProbeLines(KeyboardShortcuts& shortcuts, HotkeyService& hotkeys,
                                          KeyboardLayout& layout) {
    std::vector<std::string> lines;
    for (const auto& [shortcut, probe] :
         probeHotkeys(shortcuts, hotkeys, layout, HotkeyController::primaryNames())) {
        lines.push_back("CARBON_HOTKEY_PROBE key=" + std::to_string(shortcut.keyCode) +
                        " modifiers=" + std::to_string(shortcut.modifiers) +
                        " status=" + std::to_string(probe.status));
    }
    return lines;
}

} // namespace lumenveil
