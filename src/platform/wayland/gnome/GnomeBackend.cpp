#include "platform/wayland/gnome/GnomeBackend.h"

#include "platform/SessionChecks.h"
#include "platform/qt/StatusNotifierHost.h"

namespace lumenveil {

GnomeBackend::GnomeBackend(const Options& options)
    : options_(options) {
    platform_.emplace(GnomePlatform::Options{options_.releasePage, options_.diagnosis});
}

void GnomeBackend::whenReady(std::function<void()> ready) {
    platform_->whenOpen(std::move(ready));
}

std::string GnomeBackend::refusal() const {
    if (!platform_->isAvailable()) {
        return "lumenveil: on GNOME Shell, " + platform_->problem() + ", so nothing is shown";
    }
    return "";
}

std::string GnomeBackend::noTrayLine() const {
    // Said before the shortcuts are grabbed, so it cannot know which will be refused; those are
    // said on their own lines.
    return "lumenveil: GNOME shows no tray icons by itself, so there is no tray icon; every "
           "shortcut not said to be taken works, and starting Lumenveil again (or opening it "
           "from the applications) opens its settings";
}

void GnomeBackend::doctorChecks(DoctorAnswer done) {
    whenReady([this, done = std::move(done)] { done(checks()); });
}

std::vector<DoctorCheck> GnomeBackend::checks() {
    if (!platform_->isAvailable()) {
        // The Shell answered: our extension is the cause, and the session is as it should be.
        if (const auto& refused = platform_->extensionProblem()) {
            return {{"extension", DoctorCheck::State::failed, refused->what, refused->advice()}};
        }
        return {{"session", DoctorCheck::State::failed,
                 "Wayland (GNOME Shell): " + platform_->problem(),
                 "Run it inside the GNOME session, where WAYLAND_DISPLAY and the session bus are "
                 "set."}};
    }
    auto checks = platform_->doctorChecks();
    // GNOME shows no tray without an extension of its own: the settings window is the way in.
    checks.push_back(
        trayCheck(std::nullopt, statusNotifierHostRuns(),
                  "GNOME shows no tray icons by itself: start Lumenveil again (or open it from the "
                  "applications) to open its settings; every shortcut not taken works "
                  "meanwhile."));
    const Platform p = platform();
    const auto wallpapers = wallpaperChecks(p.screens, p.wallpaper, "GNOME's background settings",
                                            "choose one in Settings → Background.");
    checks.insert(checks.end(), wallpapers.begin(), wallpapers.end());
    return checks;
}

} // namespace lumenveil
