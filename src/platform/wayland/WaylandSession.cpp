#include "platform/wayland/WaylandSession.h"

#include "app/Doctor.h"
#include "platform/linux/KeyCodes.h"
#include "platform/qt/StatusNotifierHost.h"
#include "platform/qt/XdgAutostart.h"
#include "platform/wayland/SocketSingleInstance.h"
#include "platform/wayland/SwayPlatform.h"

#include <QApplication>
#include <cstdlib>
#include <optional>

namespace lumenveil {
namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string join(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

struct WaylandSession::Pieces {
    std::unique_ptr<SocketSingleInstance> instance;
    std::optional<QApplication> application;
    std::optional<SwayPlatform> sway;
    XdgAutostart loginItem = XdgAutostart::forCurrentUser();
};

WaylandSession::WaylandSession(std::string swaySocket, std::string releasePage, Warn warn)
    : swaySocket_(std::move(swaySocket))
    , releasePage_(std::move(releasePage))
    , warn_(std::move(warn))
    , pieces_(std::make_unique<Pieces>()) {}

WaylandSession::~WaylandSession() {
    // The instance's watch belongs to the loop, and the platform before the toolkit.
    pieces_->instance.reset();
    pieces_->sway.reset();
    pieces_->application.reset();
}

bool WaylandSession::claimFirstInstance(Request request) {
    const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
    const std::string display = environmentValue("WAYLAND_DISPLAY");
    if (runtime.empty()) {
        return true;
    }
    // One per compositor: its display's name tells them apart.
    std::string name = display.substr(display.rfind('/') + 1);
    pieces_->instance =
        SocketSingleInstance::claim(runtime + "/lumenveil-" + name + ".sock", request);
    return !pieces_->instance || pieces_->instance->isFirst();
}

bool WaylandSession::start(int& argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    pieces_->application.emplace(argc, argv);
    QApplication::setApplicationName("Lumenveil");
    QApplication::setDesktopFileName("lumenveil");
    QApplication::setQuitOnLastWindowClosed(false);
    pieces_->sway.emplace(SwayPlatform::Options{swaySocket_, releasePage_});
    if (!pieces_->sway->isAvailable()) {
        if (warn_) {
            warn_("lumenveil: sway does not answer on its socket \"" + swaySocket_ +
                  "\" (SWAYSOCK), or its Wayland display cannot be opened");
        }
        return false;
    }
    if (const auto missing = pieces_->sway->missing(); !missing.empty()) {
        if (warn_) {
            warn_("lumenveil: the compositor lacks " + join(missing) +
                  ", which the overlays need, so nothing is shown");
        }
        return false;
    }
    return true;
}

Platform WaylandSession::platform() {
    return pieces_->sway->platform();
}

UrlOpener& WaylandSession::urlOpener() {
    return pieces_->sway->urlOpener();
}

LoginItem& WaylandSession::loginItem() {
    return pieces_->loginItem;
}

std::optional<std::uint32_t> WaylandSession::keyForNativeCode(std::uint32_t nativeKeyCode) const {
    // Qt on Wayland reports the XKB key code too: the evdev code plus 8.
    return nativeKeyCode < 8 ? std::nullopt : carbonKeyForEvdevCode(nativeKeyCode - 8);
}

void WaylandSession::listenForLaterStarts(std::function<void(Request)> handler) {
    if (pieces_->instance && pieces_->sway) {
        pieces_->instance->listen(platform().mainLoop, std::move(handler));
    }
}

void WaylandSession::stopListening() {
    pieces_->instance.reset();
}

bool WaylandSession::started() const {
    return pieces_->sway && pieces_->sway->isAvailable();
}

std::vector<DoctorCheck> WaylandSession::doctorChecks(int& argc, char** argv) {
    std::vector<DoctorCheck> checks;
    qputenv("QT_QPA_PLATFORM", "wayland");
    pieces_->application.emplace(argc, argv);
    pieces_->sway.emplace(SwayPlatform::Options{swaySocket_, releasePage_});
    if (!pieces_->sway->isAvailable()) {
        checks.push_back({"session", DoctorCheck::State::failed,
                          "Wayland (sway): no answer on " + swaySocket_,
                          "Run it inside the sway session, where SWAYSOCK and WAYLAND_DISPLAY "
                          "are set."});
        return checks;
    }
    checks.push_back(
        {"session", DoctorCheck::State::ok,
         "Wayland, sway " + pieces_->sway->compositorVersion() + ", its IPC at " + swaySocket_,
         ""});
    const auto missing = pieces_->sway->missing();
    checks.push_back(
        {"layer shell", missing.empty() ? DoctorCheck::State::ok : DoctorCheck::State::failed,
         missing.empty() ? "panels as layer surfaces (wlr-layer-shell), outputs from xdg-output"
                         : "missing " + join(missing),
         "Update sway: the overlays need wlr-layer-shell and xdg-output."});
    checks.push_back({"blur", DoctorCheck::State::warning, "sway does not blur",
                      "Blur background shows as a dark frosted tint on sway."});
    checks.push_back(trayCheck(std::nullopt, statusNotifierHostRuns(),
                               "Give your bar a tray (swaybar's tray, waybar's tray module); "
                               "meanwhile the shortcuts work and starting lumenveil again opens "
                               "its settings."));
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
