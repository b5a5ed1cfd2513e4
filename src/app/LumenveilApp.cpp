/*
 * Ties the platform services, the shared instances and the delegate into one running application.
 * The constructor fills in default probes where none were supplied and passes everything to the
 * delegate through its environment. run queues the launch and enters the loop; a request to
 * terminate comes back from the delegate through a callback, runs the shutdown sequence and then
 * leaves the loop.
 */
#include "app/LumenveilApp.h"

#include "app/Probes.h"
#include "controls/HotkeyController.h"
#include "controls/KeyboardShortcuts.h"
#include "overlay/BackgroundImages.h"
#include "platform/Application.h"
#include "platform/MainLoop.h"

#include <cstdio>

namespace lumenveil {

LumenveilApp::LumenveilApp(Platform platform, SettingsStore& settings,
                           std::vector<std::string> arguments, Components components)
    : platform_(platform)
    , shared_(platform, settings, components.warn) {
    // The probes print to standard output; the delegate flushes it once and ends the process.
    const auto print = [](const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            std::fputs((line + "\n").c_str(), stdout);
        }
    };
    // A probe supplied by the caller is kept. The default ones capture this, so the object has to
    // stay at its address for as long as they can be called.
    if (!components.hotkeyRegistrationProbe) {
        components.hotkeyRegistrationProbe = [this, print] {
            // The names with their defaults, as the hotkey controller declares them; nothing is
            // installed and no engine is made.
            for (const auto& named : HotkeyController::primaryShortcuts()) {
                // The probe looks shortcuts up by name, so they are declared before its lines are
                // made.
                shared_.keyboardShortcuts().declare(named.name, named.defaultShortcut);
            }
            print(hotkeyProbeLines(shared_.keyboardShortcuts(), platform_.hotkeyService,
                                   platform_.keyboardLayout));
        };
    }
    if (!components.wallpaperProbe) {
        components.wallpaperProbe = [this, print] {
            // Built inside the probe, so an ordinary start does not pay for it.
            BackgroundImages images(BackgroundImages::Services{
                platform_.wallpaper, platform_.imageCodec, platform_.fileBookmarks,
                shared_.settings(), platform_.backgroundWork});
            print(wallpaperProbeLines(platform_.screens, platform_.wallpaper, images));
        };
    }
    AppDelegate::Environment environment{platform.mainLoop,
                                         platform.application,
                                         platform.systemVersion,
                                         settings,
                                         shared_,
                                         [this] { terminate(); },
                                         std::move(components.hotkeyRegistrationProbe),
                                         std::move(components.wallpaperProbe),
                                         std::move(components.makeMenuBar),
                                         std::move(components.makeSettingsWindow)};
    // The delegate has to be owned by a shared_ptr, because it hands out weak references to
    // itself.
    appDelegate_ =
        std::make_shared<AppDelegate>(std::move(environment), CommandLine::parse(arguments));
}

// Members go in reverse order, so the hold on the delegate is released before the shared instances
// it refers to.
LumenveilApp::~LumenveilApp() = default;

int LumenveilApp::run() {
    // Posted rather than called, so the launch steps run with the loop already turning.
    platform_.mainLoop.post([this] { finishLaunching(); });
    return platform_.application.run();
}

void LumenveilApp::finishLaunching() {
    appDelegate_->applicationDidFinishLaunching();
}

void LumenveilApp::terminate() {
    if (terminating_) {
        return;
    }
    // Set before the shutdown sequence, so a step that asks to terminate again returns at once
    // instead of starting it a second time.
    terminating_ = true;
    appDelegate_->applicationWillTerminate();
    platform_.application.quit(0);
}

} // namespace lumenveil
