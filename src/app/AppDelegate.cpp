/*
 * Carries the application from launch to termination as ordered lists of named steps, and answers
 * requests to reopen, show settings or check for updates in between. Launch builds its list and
 * runs it front to back, unless a probe was asked for; termination does the same with a shorter
 * list. The settings window is made on first need and kept, while the menu bar comes from a launch
 * step. Callbacks that may fire later hold the delegate weakly, so it must be owned by a
 * shared_ptr for them to do anything.
 */
#include "app/AppDelegate.h"

#include "app/MenuBar.h"
#include "app/SettingsWindow.h"
#include "app/SharedInstances.h"
#include "app/TerminationSignal.h"
#include "app/UpdateManager.h"
#include "controls/HotkeyController.h"
#include "overlay/OverlayEngine.h"
#include "platform/Application.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsKeys.h"
#include "prefs/SettingsStore.h"

#include <cstdio>

namespace lumenveil {

AppDelegate::AppDelegate(Environment environment, CommandLine commandLine)
    : env_(std::move(environment))
    , commandLine_(commandLine) {}

AppDelegate::~AppDelegate() = default;

// An empty function marks a step that does not apply, so its name stays in the list and the caller
// skips it. Conditions are settled while the list is built, not when a step runs. The steps
// capture this, so the list must not outlive the delegate.
std::vector<AppDelegate::Step> AppDelegate::launchSteps() {
    std::vector<Step> steps;
    steps.push_back(
        {"registerDefaults", [this] { registerAppDefaults(env_.settings, env_.systemVersion); }});
    steps.push_back({"startInactive", commandLine_.startInactive
                                          ? std::function<void()>([this] { startInactive(); })
                                          : nullptr});
    steps.push_back({"createUpdateManager", [this] { env_.shared.updateManager(); }});
    steps.push_back({"createMenuBar", env_.makeMenuBar ? std::function<void()>([this] {
                         menuController_ = env_.makeMenuBar(*this);
                     })
                                                       : nullptr});
    // Comes after startInactive, so the three features are already switched off in the settings
    // when the engine starts.
    steps.push_back({"startOverlayEngine", [this] { env_.shared.engine().start(); }});
    steps.push_back(
        {"installHotkeys", [this] { env_.shared.hotkeyController().install(toggleAllAction()); }});
    steps.push_back({"installTerminationSignal", [this] { installTerminationSignal(); }});
    // The factory is tested here because the step uses settingsWindow() without a null check.
    steps.push_back({"showSettingsInBackground",
                     commandLine_.settingsInBackground && env_.makeSettingsWindow
                         ? std::function<void()>([this] { settingsWindow()->show(false); })
                         : nullptr});
    return steps;
}

// Hotkeys go first, because their action ends in the menu bar, which is torn down last. The
// has-checks leave out parts that were never made, as when a probe ended the launch early.
std::vector<AppDelegate::Step> AppDelegate::shutdownSteps() {
    std::vector<Step> steps;
    steps.push_back({"uninstallHotkeys", env_.shared.hasHotkeyController()
                                             ? std::function<void()>([this] {
                                                   env_.shared.hotkeyController().uninstall();
                                               })
                                             : nullptr});
    steps.push_back({"stopOverlayEngine", env_.shared.hasEngine() ? std::function<void()>([this] {
                         env_.shared.engine().stop();
                     })
                                                                  : nullptr});
    steps.push_back({"tearDownMenuBar", menuController_ ? std::function<void()>([this] {
                         menuController_->tearDown();
                     })
                                                        : nullptr});
    return steps;
}

void AppDelegate::applicationDidFinishLaunching() {
    // A probe prints its lines and ends the process; nothing else starts, not even the defaults.
    if (commandLine_.hotkeyRegistrationProbe || commandLine_.wallpaperProbe) {
        // With both flags set, the hotkey probe wins and the wallpaper probe does not run. A
        // missing probe still leads to termination.
        const auto& probe = commandLine_.hotkeyRegistrationProbe ? env_.hotkeyRegistrationProbe
                                                                 : env_.wallpaperProbe;
        if (probe) {
            probe();
        }
        std::fflush(stdout);
        env_.terminate();
        return;
    }
    for (const Step& step : launchSteps()) {
        if (step.run) {
            step.run();
        }
    }
}

// Writes to the settings themselves, so the features stay off until something sets them again.
void AppDelegate::startInactive() {
    env_.settings.setBool(keys::focusModeEnabled, false);
    env_.settings.setBool(keys::dimmingEnabled, false);
    env_.settings.setBool(keys::desktopCoverEnabled, false);
}

void AppDelegate::installTerminationSignal() {
    // The handler only asks for termination on a later turn; the shutdown sequence then runs
    // through the normal path.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // A copy, so the handler can call it without going through the delegate.
    auto terminate = env_.terminate;
    terminationSignal_ = TerminationSignal::install(env_.mainLoop, [weak, terminate] {
        if (!weak.expired()) {
            terminate();
        }
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    showSettings();
    return false;
}

void AppDelegate::showSettings() {
    if (SettingsWindow* window = settingsWindow()) {
        window->show(true);
    }
}

// The inactive request is applied first, whatever is shown afterwards. A tab with
// settingsInBackground calls showTab with false, a tab alone with true; the background flag alone
// gives show(false). With neither, or with no window to be had, it falls to the ordinary reopen,
// which ignores its argument.
void AppDelegate::reopen(const HandOver& handOver) {
    if (handOver.startInactive) {
        startInactive();
    }
    SettingsWindow* window = settingsWindow();
    if (window && handOver.tab) {
        window->showTab(*handOver.tab, !handOver.settingsInBackground);
    } else if (window && handOver.settingsInBackground) {
        window->show(false);
    } else {
        applicationShouldHandleReopen(true);
    }
}

// Null when no factory was given, so callers must check. The delegate keeps ownership and later
// calls return the same window.
SettingsWindow* AppDelegate::settingsWindow() {
    if (!settingsWindow_ && env_.makeSettingsWindow) {
        settingsWindow_ = env_.makeSettingsWindow(*this);
    }
    return settingsWindow_.get();
}

void AppDelegate::applicationWillTerminate() {
    for (const Step& step : shutdownSteps()) {
        if (step.run) {
            step.run();
        }
    }
}

// Looks up the menu bar at each press, not when installed, and does nothing if the delegate or the
// menu bar is missing. The locked pointer keeps the delegate alive until toggleAll returns.
std::function<void()> AppDelegate::toggleAllAction() {
    return [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->menuController_) {
            return;
        }
        self->menuController_->toggleAll();
    };
}

void AppDelegate::checkForUpdates() {
    auto& manager = env_.shared.updateManager();
    env_.application.activate();
    manager.checkForUpdates();
}

} // namespace lumenveil
