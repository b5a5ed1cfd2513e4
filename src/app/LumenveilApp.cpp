#include "app/LumenveilApp.h"

#include "platform/Application.h"
#include "platform/MainLoop.h"

namespace lumenveil {

LumenveilApp::LumenveilApp(Platform platform, SettingsStore& settings,
                           std::vector<std::string> arguments, Components components)
    : platform_(platform)
    , shared_(platform, settings) {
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
    appDelegate_ =
        std::make_shared<AppDelegate>(std::move(environment), CommandLine::parse(arguments));
}

LumenveilApp::~LumenveilApp() = default;

int LumenveilApp::run() {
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
    terminating_ = true;
    appDelegate_->applicationWillTerminate();
    platform_.application.quit(0);
}

} // namespace lumenveil
