#include "platform/SessionChecks.h"

#include "platform/Screens.h"
#include "platform/Wallpaper.h"

#include <fstream>

namespace lumenveil {

DoctorCheck trayCheck(std::optional<bool> xembedTray, bool statusNotifierHost,
                      const std::string& advice) {
    const bool xembed = xembedTray.value_or(false);
    if (statusNotifierHost) {
        return {"tray", DoctorCheck::State::ok,
                std::string("a StatusNotifierItem host shows the icon") +
                    (xembed ? " (an XEmbed tray runs as well)" : ""),
                ""};
    }
    if (xembed) {
        return {"tray", DoctorCheck::State::ok, "an XEmbed tray shows the icon", ""};
    }
    return {"tray", DoctorCheck::State::warning,
            xembedTray ? "neither an XEmbed tray nor a StatusNotifierItem host runs, so there is "
                         "no tray icon"
                       : "no StatusNotifierItem host runs, so there is no tray icon",
            advice};
}

std::vector<DoctorCheck> wallpaperChecks(Screens& screens, Wallpaper& wallpaper,
                                         const std::string& source, const std::string& advice) {
    std::vector<DoctorCheck> checks;
    int number = 0;
    for (const auto& screen : screens.screens()) {
        ++number;
        // A platform that reads the picture ahead hands it over; otherwise the file is named.
        const auto picture = wallpaper.desktopPicture(screen);
        const auto path = picture ? std::nullopt : wallpaper.desktopImagePath(screen);
        const bool readable = picture ? *picture != nullptr : path && std::ifstream(*path).good();
        const std::string from = source.empty() ? std::string("the desktop") : source;
        checks.push_back(
            {"wallpaper of display " + std::to_string(number),
             readable ? DoctorCheck::State::ok : DoctorCheck::State::warning,
             readable ? "from " + from + (path ? ": " + *path : "") : "no readable picture found",
             "The wallpaper background shows its colour instead; " + advice});
    }
    return checks;
}

} // namespace lumenveil
