#include "platform/wayland/WaylandSession.h"

#include "platform/SessionChecks.h"
#include "platform/linux/KeyCodes.h"
#include "platform/qt/StatusNotifierHost.h"
#include "platform/qt/XdgAutostart.h"
#include "platform/wayland/GnomePlatform.h"
#include "platform/wayland/KWinPlatform.h"
#include "platform/wayland/SocketSingleInstance.h"
#include "platform/wayland/SwayPlatform.h"
#include "platform/wayland/WaylandDisplay.h"

#include <QApplication>
#include <cstdlib>
#include <optional>

namespace lumenveil {
namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Why a sway session may come without its socket: the choice looked for it and found none or
// several.
const std::string kSwaySocketUnknown =
    "SWAYSOCK is not set, and XDG_RUNTIME_DIR holds no single running sway's socket";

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
    std::optional<KWinPlatform> kwin;
    std::optional<GnomePlatform> gnome;
    XdgAutostart loginItem = XdgAutostart::forCurrentUser();
};

WaylandSession::WaylandSession(WaylandCompositor compositor, std::string swaySocket,
                               std::string kwinScript, std::string releasePage, Warn warn,
                               bool probing)
    : compositor_(compositor)
    , swaySocket_(std::move(swaySocket))
    , kwinScript_(std::move(kwinScript))
    , releasePage_(std::move(releasePage))
    , warn_(std::move(warn))
    , probing_(probing)
    , pieces_(std::make_unique<Pieces>()) {}

WaylandSession::~WaylandSession() {
    // The instance's watch belongs to the loop, and the platform before the toolkit.
    pieces_->instance.reset();
    pieces_->sway.reset();
    pieces_->kwin.reset();
    pieces_->gnome.reset();
    pieces_->application.reset();
}

std::string WaylandSession::compositorName() const {
    switch (compositor_) {
    case WaylandCompositor::kwin:
        return "KWin";
    case WaylandCompositor::gnomeShell:
        return "GNOME Shell";
    case WaylandCompositor::sway:
        break;
    }
    return "sway";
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

// Makes the compositor's platform; false, having said why, when it cannot run.
bool WaylandSession::startPlatform() {
    auto say = [this](const std::string& line) {
        if (warn_) {
            warn_(line);
        }
        return false;
    };
    std::vector<std::string> missing;
    if (compositor_ == WaylandCompositor::gnomeShell) {
        // The extension draws: the program's own connection needs nothing of the compositor.
        pieces_->gnome.emplace(GnomePlatform::Options{releasePage_, probing_});
        if (!pieces_->gnome->isAvailable()) {
            return say("lumenveil: on GNOME Shell, " + pieces_->gnome->problem() +
                       ", so nothing is shown");
        }
    } else if (compositor_ == WaylandCompositor::kwin) {
        pieces_->kwin.emplace(KWinPlatform::Options{kwinScript_, releasePage_, probing_});
        if (!pieces_->kwin->isAvailable()) {
            return say("lumenveil: on KWin, " + pieces_->kwin->problem() + ", so nothing is shown");
        }
        missing = pieces_->kwin->missing();
    } else {
        if (swaySocket_.empty()) {
            return say("lumenveil: sway's IPC socket cannot be found (" + kSwaySocketUnknown +
                       "), so nothing is shown");
        }
        pieces_->sway.emplace(SwayPlatform::Options{swaySocket_, releasePage_});
        if (!pieces_->sway->isAvailable()) {
            return say("lumenveil: sway does not answer on its socket \"" + swaySocket_ +
                       "\" (SWAYSOCK), or its Wayland display cannot be opened");
        }
        missing = pieces_->sway->missing();
    }
    if (!missing.empty()) {
        return say("lumenveil: the compositor lacks " + join(missing) +
                   ", which the overlays need, so nothing is shown");
    }
    return true;
}

bool WaylandSession::start(int& argc, char** argv) {
    if (!WaylandDisplay::reachable()) {
        if (warn_) {
            warn_("lumenveil: no Wayland compositor answers on WAYLAND_DISPLAY (\"" +
                  environmentValue("WAYLAND_DISPLAY") + "\"), so nothing is shown");
        }
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    pieces_->application.emplace(argc, argv);
    QApplication::setApplicationName("Lumenveil");
    QApplication::setDesktopFileName("lumenveil");
    QApplication::setQuitOnLastWindowClosed(false);
    return startPlatform();
}

Platform WaylandSession::platform() {
    if (pieces_->gnome) {
        return pieces_->gnome->platform();
    }
    return pieces_->kwin ? pieces_->kwin->platform() : pieces_->sway->platform();
}

UrlOpener& WaylandSession::urlOpener() {
    if (pieces_->gnome) {
        return pieces_->gnome->urlOpener();
    }
    return pieces_->kwin ? pieces_->kwin->urlOpener() : pieces_->sway->urlOpener();
}

std::string WaylandSession::noTrayLine() const {
    if (compositor_ != WaylandCompositor::gnomeShell) {
        return "";
    }
    // Said before the shortcuts are grabbed, so it cannot know which will be refused; those are
    // said on their own lines.
    return "lumenveil: GNOME shows no tray icons by itself, so there is no tray icon; every "
           "shortcut not said to be taken works, and starting Lumenveil again (or opening it "
           "from the applications) opens its settings";
}

LoginItem& WaylandSession::loginItem() {
    return pieces_->loginItem;
}

std::optional<std::uint32_t> WaylandSession::keyForNativeCode(std::uint32_t nativeKeyCode) const {
    // Qt on Wayland reports the XKB key code too: the evdev code plus 8.
    return nativeKeyCode < 8 ? std::nullopt : carbonKeyForEvdevCode(nativeKeyCode - 8);
}

void WaylandSession::listenForLaterStarts(std::function<void(Request)> handler) {
    if (pieces_->instance && started()) {
        pieces_->instance->listen(platform().mainLoop, std::move(handler));
    }
}

void WaylandSession::stopListening() {
    pieces_->instance.reset();
}

bool WaylandSession::started() const {
    return (pieces_->sway && pieces_->sway->isAvailable()) ||
           (pieces_->kwin && pieces_->kwin->isAvailable()) ||
           (pieces_->gnome && pieces_->gnome->isAvailable());
}

std::vector<DoctorCheck> WaylandSession::doctorChecks(int& argc, char** argv) {
    std::vector<DoctorCheck> checks;
    const std::string compositor = compositorName();
    if (!WaylandDisplay::reachable()) {
        checks.push_back({"session", DoctorCheck::State::failed,
                          "Wayland (" + compositor + "): no Wayland compositor answers on " +
                              "WAYLAND_DISPLAY (\"" + environmentValue("WAYLAND_DISPLAY") + "\")",
                          "Run it inside the Wayland session, where WAYLAND_DISPLAY is set."});
        return checks;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    pieces_->application.emplace(argc, argv);
    if (compositor_ == WaylandCompositor::gnomeShell) {
        return gnomeDoctorChecks();
    }
    const bool kwin = compositor_ == WaylandCompositor::kwin;
    std::vector<std::string> missing;
    if (kwin) {
        pieces_->kwin.emplace(KWinPlatform::Options{kwinScript_, releasePage_, true});
        if (!pieces_->kwin->isAvailable()) {
            checks.push_back({"session", DoctorCheck::State::failed,
                              "Wayland (KWin): " + pieces_->kwin->problem(),
                              "Run it inside the Plasma session, where WAYLAND_DISPLAY and the "
                              "session bus are set."});
            return checks;
        }
        checks.push_back(
            {"session", DoctorCheck::State::ok, "Wayland, KWin, the script at " + kwinScript_, ""});
        missing = pieces_->kwin->missing();
    } else {
        if (swaySocket_.empty()) {
            checks.push_back(
                {"session", DoctorCheck::State::failed,
                 "Wayland (sway): its IPC socket cannot be found (" + kSwaySocketUnknown + ")",
                 "Start it from sway (exec in sway's configuration), or set SWAYSOCK "
                 "to the path of sway's socket (sway-ipc.*.sock in XDG_RUNTIME_DIR)."});
            return checks;
        }
        pieces_->sway.emplace(SwayPlatform::Options{swaySocket_, releasePage_});
        if (!pieces_->sway->isAvailable()) {
            checks.push_back({"session", DoctorCheck::State::failed,
                              "Wayland (sway): no answer on " + swaySocket_,
                              "Run it inside the sway session, where SWAYSOCK and "
                              "WAYLAND_DISPLAY are set."});
            return checks;
        }
        checks.push_back(
            {"session", DoctorCheck::State::ok,
             "Wayland, sway " + pieces_->sway->compositorVersion() + ", its IPC at " + swaySocket_,
             ""});
        missing = pieces_->sway->missing();
    }
    const std::string update = kwin ? "Update Plasma" : "Update sway";
    checks.push_back(
        {"layer shell", missing.empty() ? DoctorCheck::State::ok : DoctorCheck::State::failed,
         missing.empty() ? "panels as layer surfaces (wlr-layer-shell), outputs from xdg-output"
                         : "missing " + join(missing),
         update + ": the overlays need wlr-layer-shell and xdg-output."});
    if (kwin) {
        const auto own = pieces_->kwin->doctorChecks();
        checks.insert(checks.end(), own.begin(), own.end());
    } else {
        checks.push_back({"blur", DoctorCheck::State::warning, "sway does not blur",
                          "Blur background shows as a dark frosted tint on sway."});
    }
    checks.push_back(trayCheck(
        std::nullopt, statusNotifierHostRuns(),
        kwin ? "Add the System Tray widget to a Plasma panel; meanwhile every shortcut not "
               "taken works and starting lumenveil again opens its settings."
             : "Give your bar a tray (swaybar's tray, waybar's tray module); meanwhile every "
               "shortcut not taken works and starting lumenveil again opens its settings."));
    if (missing.empty()) {
        const Platform p = platform();
        const auto wallpapers =
            kwin ? wallpaperChecks(p.screens, p.wallpaper, "Plasma's desktop settings",
                                   "choose a picture in the desktop's Configure Desktop and "
                                   "Wallpaper dialog.")
                 : wallpaperChecks(p.screens, p.wallpaper, "sway's configuration (output … bg)",
                                   "name one in sway's configuration "
                                   "(output * bg FILE fill).");
        checks.insert(checks.end(), wallpapers.begin(), wallpapers.end());
    }
    return checks;
}

std::vector<DoctorCheck> WaylandSession::gnomeDoctorChecks() {
    std::vector<DoctorCheck> checks;
    pieces_->gnome.emplace(GnomePlatform::Options{releasePage_, true});
    if (!pieces_->gnome->isAvailable()) {
        // The Shell answered: our extension is the cause, and the session is as it should be.
        if (const auto& refused = pieces_->gnome->extensionProblem()) {
            checks.push_back(
                {"extension", DoctorCheck::State::failed, refused->what, refused->advice()});
            return checks;
        }
        checks.push_back({"session", DoctorCheck::State::failed,
                          "Wayland (GNOME Shell): " + pieces_->gnome->problem(),
                          "Run it inside the GNOME session, where WAYLAND_DISPLAY and the "
                          "session bus are set."});
        return checks;
    }
    const auto own = pieces_->gnome->doctorChecks();
    checks.insert(checks.end(), own.begin(), own.end());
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
