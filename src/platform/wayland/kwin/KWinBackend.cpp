#include "platform/wayland/kwin/KWinBackend.h"

#include "platform/SessionChecks.h"
#include "platform/qt/StatusNotifierHost.h"

namespace lumenveil {

KWinBackend::KWinBackend(const Options& options)
    : options_(options) {
    platform_.emplace(KWinPlatform::Options{options_.kwinScript, options_.releasePage,
                                            options_.diagnosis, options_.shortcutTitle});
}

std::string KWinBackend::refusal() const {
    if (!platform_->isAvailable()) {
        return "lumenveil: on KWin, " + platform_->problem() + ", so nothing is shown";
    }
    return layerShellRefusal(platform_->missing());
}

void KWinBackend::doctorChecks(DoctorAnswer done) {
    if (!platform_->isAvailable()) {
        done({{"session", DoctorCheck::State::failed, "Wayland (KWin): " + platform_->problem(),
               "Run it inside the Plasma session, where WAYLAND_DISPLAY and the session bus "
               "are set."}});
        return;
    }
    platform_->doctorChecks([this, done = std::move(done)](std::vector<DoctorCheck> own) {
        const auto missing = platform_->missing();
        std::vector<DoctorCheck> checks{{"session", DoctorCheck::State::ok,
                                         "Wayland, KWin, the script at " + options_.kwinScript, ""},
                                        layerShellCheck(missing, "Update Plasma")};
        checks.insert(checks.end(), own.begin(), own.end());
        checks.push_back(
            trayCheck(std::nullopt, statusNotifierHostRuns(),
                      "Add the System Tray widget to a Plasma panel; meanwhile every shortcut not "
                      "taken works and starting lumenveil again opens its settings."));
        if (missing.empty()) {
            const Platform p = platform();
            const auto wallpapers =
                wallpaperChecks(p.screens, p.wallpaper, "Plasma's desktop settings",
                                "choose a picture in the desktop's Configure "
                                "Desktop and Wallpaper dialog.");
            checks.insert(checks.end(), wallpapers.begin(), wallpapers.end());
        }
        done(std::move(checks));
    });
}

} // namespace lumenveil
