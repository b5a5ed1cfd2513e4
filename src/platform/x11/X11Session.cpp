#include "platform/x11/X11Session.h"

#include "platform/SessionChecks.h"
#include "platform/Wallpaper.h"
#include "platform/linux/KeyCodes.h"
#include "platform/qt/StatusNotifierHost.h"
#include "platform/qt/XdgAutostart.h"
#include "platform/x11/DesktopDoctor.h"
#include "platform/x11/SingleInstance.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>

namespace lumenveil {
namespace {

// Panels, hot keys and the window list speak X11; Qt must too, in X pixels: its own scaling
// would put its screen geometry in scaled units that no longer match the window list.
void useXcbInXPixels() {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

} // namespace

struct X11Session::Pieces {
    std::unique_ptr<SingleInstance> instance;
    std::optional<QApplication> application;
    std::optional<X11Platform> x11;
    XdgAutostart loginItem = XdgAutostart::forCurrentUser();
};

X11Session::X11Session(std::string releasePage, Warn warn)
    : releasePage_(std::move(releasePage))
    , warn_(std::move(warn))
    , pieces_(std::make_unique<Pieces>()) {}

X11Session::~X11Session() {
    // The instance's watch belongs to the loop, and the platform before the toolkit.
    pieces_->instance.reset();
    pieces_->x11.reset();
    pieces_->application.reset();
}

bool X11Session::displayReachable() {
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(probe) == 0;
    xcb_disconnect(probe);
    return reachable;
}

bool X11Session::claimFirstInstance(Request request) {
    pieces_->instance = SingleInstance::claim(request, warn_);
    return !pieces_->instance || pieces_->instance->isFirst();
}

bool X11Session::start(int& argc, char** argv) {
    useXcbInXPixels();
    pieces_->application.emplace(argc, argv);
    QApplication::setApplicationName("Lumenveil");
    QApplication::setDesktopFileName("lumenveil");
    // The strength display or the menu closing must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    pieces_->x11.emplace(X11Platform::Options{releasePage_, warn_});
    if (!pieces_->x11->isAvailable()) {
        if (warn_) {
            warn_("lumenveil: Qt does not run on X11 here, and the overlays need it");
        }
        return false;
    }
    return true;
}

Platform X11Session::platform() {
    return pieces_->x11->platform();
}

UrlOpener& X11Session::urlOpener() {
    return pieces_->x11->urlOpener();
}

LoginItem& X11Session::loginItem() {
    return pieces_->loginItem;
}

bool X11Session::compositorRunning() {
    return pieces_->x11->compositorRunning();
}

std::optional<std::uint32_t> X11Session::keyForNativeCode(std::uint32_t nativeKeyCode) const {
    // X key codes are evdev codes plus 8.
    return nativeKeyCode < 8 ? std::nullopt : carbonKeyForEvdevCode(nativeKeyCode - 8);
}

void X11Session::listenForLaterStarts(std::function<void(Request)> handler) {
    if (pieces_->instance) {
        pieces_->instance->listen(platform().mainLoop, std::move(handler));
    }
}

void X11Session::stopListening() {
    pieces_->instance.reset();
}

bool X11Session::started() const {
    return pieces_->x11 && pieces_->x11->isAvailable();
}

std::vector<DoctorCheck> X11Session::doctorChecks(int& argc, char** argv) {
    auto checks = desktopChecks();
    // Without a display there is nothing more to ask.
    if (checks.front().state == DoctorCheck::State::failed) {
        return checks;
    }
    useXcbInXPixels();
    pieces_->application.emplace(argc, argv);
    pieces_->x11.emplace(X11Platform::Options{releasePage_, nullptr});
    if (!pieces_->x11->isAvailable()) {
        return checks;
    }
    checks.push_back(trayCheck(xembedTrayRuns(), statusNotifierHostRuns(),
                               "Add a tray to your panel; meanwhile the shortcuts work and "
                               "starting lumenveil again opens its settings."));
    const Platform p = platform();
    const auto wallpapers = wallpaperChecks(p.screens, p.wallpaper, pieces_->x11->wallpaperSource(),
                                            "set a wallpaper with your desktop, feh or nitrogen.");
    checks.insert(checks.end(), wallpapers.begin(), wallpapers.end());
    return checks;
}

} // namespace lumenveil
