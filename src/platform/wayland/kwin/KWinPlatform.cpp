#include "platform/wayland/kwin/KWinPlatform.h"

#include "platform/linux/DesktopWallpaper.h"
#include "platform/qt/XdgConfigHome.h"
#include "platform/wayland/common/WaylandCommon.h"
#include "platform/wayland/common/WaylandDisplay.h"
#include "platform/wayland/kwin/KGlobalAccelHotkeys.h"
#include "platform/wayland/kwin/KWinScriptBridge.h"
#include "platform/wayland/kwin/KdeKeyboardLayout.h"
#include "platform/wayland/reported/ReportedWindowList.h"

#include <cstdio>

namespace lumenveil {

struct KWinPlatform::Services {
    explicit Services(Options o)
        : options(std::move(o))
        , common(
              options.releasePage, [this] { return windows.pointerCentre(); },
              [this](std::uint32_t windowID) { return windows.framesAbove(windowID); }) {
        layoutObserver = keyboardLayout.observeChanges([this] { hotkeys.layoutChanged(); });
        windows.setFetch([this] { fetch(); });
    }

    ~Services() { common.loop.discardPending(); }

    // Runs the script until its first report arrives (for a moment at most), then stops it.
    // Only while nobody watches, when the script is stopped.
    void fetch() {
        scriptRan = false;
        if (bridge.isOpen() && !bridge.running()) {
            scriptRan = bridge.setRunning(true);
        }
        if (!scriptRan) {
            windows.noReport();
            return;
        }
        fetchTime = common.loop.schedule(kFetchWait, 0, false, [this] {
            stopAfterFetch();
            windows.noReport();
        });
    }

    void reported(std::string_view report) {
        // A report of another version answers nothing: the fetch waits on for its time.
        if (windows.take(report) && fetchTime.isActive()) {
            fetchTime.cancel();
            stopAfterFetch();
        }
    }

    void stopAfterFetch() {
        if (!reporting) {
            bridge.setRunning(false);
        }
    }

    void setReporting(bool on) {
        reporting = on;
        // A fetch under way keeps the script until its report, or its time, is over.
        if (!on && fetchTime.isActive()) {
            windows.forget();
            return;
        }
        if (!bridge.setRunning(on) && on) {
            std::fprintf(stderr, "lumenveil: %s, so the overlays show nothing\n",
                         bridge.problem().c_str());
        }
        if (!on) {
            windows.forget();
        }
    }

    // KWin loads and starts a script within a few frames; the first report follows at once.
    static constexpr Seconds kFetchWait = 1.2;

    Options options;
    WaylandCommon common;
    ReportedWindowList windows{[this](bool on) { setReporting(on); },
                               [this] { return common.primaryCorner(); }};
    KWinScriptBridge bridge{options.scriptPath,
                            [this](std::string_view report) { reported(report); }};
    bool reporting = false;
    bool scriptRan = false;
    Registration fetchTime;
    Registration doctorAsked;
    KdeKeyboardLayout keyboardLayout{(xdgConfigHome() / "kxkbrc").string()};
    KGlobalAccelHotkeys hotkeys{[this](std::uint32_t keyCode, bool shifted) {
                                    return keyboardLayout.keysym(keyCode, shifted);
                                },
                                [this](const std::string& name) {
                                    return options.shortcutTitle ? options.shortcutTitle(name)
                                                                 : name;
                                }};
    Registration layoutObserver;
    DesktopWallpaper wallpaper{common.loop, DesktopWallpaper::settingsEnvironment(), nullptr};
};

KWinPlatform::KWinPlatform(Options options) {
    auto services = std::make_unique<Services>(std::move(options));
    if (!services->common.display) {
        problem_ = "no Wayland compositor answers on WAYLAND_DISPLAY";
        return;
    }
    if (!services->bridge.open() &&
        !(services->options.diagnosis && services->bridge.nameTaken())) {
        problem_ = services->bridge.problem();
        return;
    }
    services_ = std::move(services);
}

KWinPlatform::~KWinPlatform() = default;

bool KWinPlatform::isAvailable() const {
    return services_ != nullptr;
}

const std::string& KWinPlatform::problem() const {
    return problem_;
}

std::vector<std::string> KWinPlatform::missing() const {
    return services_->common.display->missing();
}

UrlOpener& KWinPlatform::urlOpener() {
    return services_->common.urls;
}

Platform KWinPlatform::platform() {
    Services& s = *services_;
    return s.common.platform(s.windows, s.windows, s.wallpaper, s.hotkeys, s.keyboardLayout);
}

// Whether the script runs and its reports arrive: it runs for a moment, unless the running
// program holds its D-Bus name (the doctor beside the program), which is as good.
void KWinPlatform::checkWindowScript(std::function<void(DoctorCheck)> done) {
    Services& s = *services_;
    if (!s.bridge.isOpen()) {
        done({"window script", DoctorCheck::State::ok,
              "KWin's scripting answers; the running Lumenveil takes its reports", ""});
        return;
    }
    s.doctorAsked = s.windows.askRunningApplications([&s, done = std::move(done)](
                                                         const std::vector<RunningApplication>&) {
        const bool reported = s.windows.reports() > 0;
        done({"window script", reported ? DoctorCheck::State::ok : DoctorCheck::State::failed,
              reported
                  ? "KWin runs " + s.bridge.scriptPath() + " and its reports reach Lumenveil"
                  : (s.scriptRan ? "KWin runs " + s.bridge.scriptPath() + " but no report arrived"
                                 : s.bridge.problem()),
              "Check that KWin's scripting is enabled and that the session bus is the "
              "session's own."});
    });
}

void KWinPlatform::doctorChecks(std::function<void(std::vector<DoctorCheck>)> done) {
    checkWindowScript([this, done = std::move(done)](DoctorCheck script) {
        Services& s = *services_;
        std::vector<DoctorCheck> checks{std::move(script)};
        const bool blurs = s.common.display->blurManager() != nullptr;
        checks.push_back({"blur", blurs ? DoctorCheck::State::ok : DoctorCheck::State::warning,
                          blurs ? "KWin blurs behind Blur background by itself"
                                : "KWin's blur effect is off, so Blur background shows as a dark "
                                  "frosted tint",
                          "Turn on Blur in System Settings → Workspace Behavior → Desktop "
                          "Effects."});
        const bool accel = KGlobalAccelHotkeys::serviceAvailable();
        checks.push_back({"shortcut service",
                          accel ? DoctorCheck::State::ok : DoctorCheck::State::failed,
                          accel ? "through KDE's global shortcuts (System Settings → Shortcuts → "
                                  "Lumenveil)"
                                : "KDE's global-shortcut service (org.kde.kglobalaccel) does not "
                                  "answer",
                          "Restart the Plasma session; meanwhile the menu and the settings "
                          "window work."});
        done(std::move(checks));
    });
}

} // namespace lumenveil
