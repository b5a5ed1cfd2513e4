#include "platform/wayland/sway/SwayBackend.h"

#include "platform/SessionChecks.h"
#include "platform/qt/StatusNotifierHost.h"

namespace lumenveil {
namespace {

// Why a sway session may come without its socket: the choice looked for it and found none or
// several.
const std::string kSwaySocketUnknown =
    "SWAYSOCK is not set, and XDG_RUNTIME_DIR holds no single running sway's socket";

} // namespace

SwayBackend::SwayBackend(const Options& options)
    : options_(options) {
    if (!options_.swaySocket.empty()) {
        platform_.emplace(SwayPlatform::Options{options_.swaySocket, options_.releasePage});
    }
}

std::string SwayBackend::refusal() const {
    if (!platform_) {
        return "lumenveil: sway's IPC socket cannot be found (" + kSwaySocketUnknown +
               "), so nothing is shown";
    }
    if (!platform_->isAvailable()) {
        return "lumenveil: sway does not answer on its socket \"" + options_.swaySocket +
               "\" (SWAYSOCK), or its Wayland display cannot be opened";
    }
    return layerShellRefusal(platform_->missing());
}

void SwayBackend::doctorChecks(DoctorAnswer done) {
    done(checks());
}

std::vector<DoctorCheck> SwayBackend::checks() {
    if (!platform_) {
        return {{"session", DoctorCheck::State::failed,
                 "Wayland (sway): its IPC socket cannot be found (" + kSwaySocketUnknown + ")",
                 "Start it from sway (exec in sway's configuration), or set SWAYSOCK "
                 "to the path of sway's socket (sway-ipc.*.sock in XDG_RUNTIME_DIR)."}};
    }
    if (!platform_->isAvailable()) {
        return {{"session", DoctorCheck::State::failed,
                 "Wayland (sway): no answer on " + options_.swaySocket,
                 "Run it inside the sway session, where SWAYSOCK and WAYLAND_DISPLAY are set."}};
    }
    const auto missing = platform_->missing();
    std::vector<DoctorCheck> checks{
        {"session", DoctorCheck::State::ok,
         "Wayland, sway " + platform_->compositorVersion() + ", its IPC at " + options_.swaySocket,
         ""},
        layerShellCheck(missing, "Update sway"),
        {"blur", DoctorCheck::State::warning, "sway does not blur",
         "Blur background shows as a dark frosted tint on sway."},
        trayCheck(std::nullopt, statusNotifierHostRuns(),
                  "Give your bar a tray (swaybar's tray, waybar's tray module); meanwhile every "
                  "shortcut not taken works and starting lumenveil again opens its settings.")};
    if (missing.empty()) {
        const Platform p = platform();
        const auto wallpapers =
            wallpaperChecks(p.screens, p.wallpaper, "sway's configuration (output … bg)",
                            "name one in sway's configuration "
                            "(output * bg FILE fill).");
        checks.insert(checks.end(), wallpapers.begin(), wallpapers.end());
    }
    return checks;
}

} // namespace lumenveil
