#pragma once

#include "app/AppDelegate.h"
#include "app/SharedInstances.h"
#include "platform/Platform.h"

#include <memory>
#include <string>
#include <vector>

namespace lumenveil {

class SettingsStore;

// The application object: it holds the delegate and the single instances, runs the main loop,
// and turns a request to terminate into exactly one shutdown sequence and exit code 0.
class LumenveilApp {
public:
    // The probes and the menu bar, supplied by the code that builds them (the X11 program, the
    // tests); an empty one is left out.
    struct Components {
        std::function<void()> hotkeyRegistrationProbe;
        std::function<void()> wallpaperProbe;
        std::function<std::unique_ptr<MenuBar>(AppDelegate&)> makeMenuBar;
        std::function<std::unique_ptr<SettingsWindow>(AppDelegate&)> makeSettingsWindow;
        // One line a user can act on (a setting the program bends); empty to say nothing.
        std::function<void(const std::string&)> warn;
    };

    LumenveilApp(Platform platform, SettingsStore& settings, std::vector<std::string> arguments,
                 Components components = {});
    ~LumenveilApp();

    // Launches on the first turn of the loop and runs until terminated; returns the exit code.
    int run();
    // Runs the launch sequence now (tests drive the loop themselves).
    void finishLaunching();
    // Runs the shutdown sequence once and leaves the loop; later calls do nothing.
    void terminate();
    bool isTerminating() const { return terminating_; }

    AppDelegate& appDelegate() { return *appDelegate_; }
    SharedInstances& shared() { return shared_; }

private:
    Platform platform_;
    SharedInstances shared_;
    std::shared_ptr<AppDelegate> appDelegate_;
    bool terminating_ = false;
};

} // namespace lumenveil
