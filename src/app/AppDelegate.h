#pragma once

#include "app/CommandLine.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumenveil {

class MenuBar;
class SettingsWindow;
class SettingsStore;
class SharedInstances;
class TerminationSignal;

// The application delegate: the launch sequence, the reaction to being opened again, the
// shutdown sequence, and the actions it hands to the menu and the shortcuts.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // What the delegate reaches. A service that is not built yet is an empty function, and
    // the steps that need it are skipped.
    struct Environment {
        MainLoop& mainLoop;
        Application& application;
        SystemVersion& systemVersion;
        SettingsStore& settings;
        SharedInstances& shared;
        // Sends the application the request to terminate (which runs the shutdown sequence).
        std::function<void()> terminate;
        std::function<void()> hotkeyRegistrationProbe;
        std::function<void()> wallpaperProbe;
        std::function<std::unique_ptr<MenuBar>(AppDelegate&)> makeMenuBar;
        // Makes the settings window's presenter (the window itself comes on first show).
        std::function<std::unique_ptr<SettingsWindow>(AppDelegate&)> makeSettingsWindow;
    };

    struct Step {
        std::string_view name;
        std::function<void()> run;
    };

    AppDelegate(Environment environment, CommandLine commandLine);
    ~AppDelegate();

    void applicationDidFinishLaunching();
    // Returns false whatever the second argument says, as the platform expects.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationWillTerminate();

    // Given to the shortcuts; holds the delegate weakly.
    std::function<void()> toggleAllAction();
    // Given to the menu.
    void checkForUpdates();
    // The menu's "Settings…": the window in front.
    void showSettings();
    // Another start of the program on this display handed over its page, if it named one.
    // A second start of the program handed this over: its effects-off switch applies, and
    // the settings window shows (on the named page, in front unless asked to stay behind).
    void reopen(const HandOver& handOver);
    // Made on first use; none where the program has no settings window.
    SettingsWindow* settingsWindow();
    void requestTermination() { env_.terminate(); }
    SharedInstances& shared() const { return env_.shared; }

    // The launch and shutdown sequences in their fixed order; a step whose part of the program
    // is not there has no function and is skipped.
    std::vector<Step> launchSteps();
    std::vector<Step> shutdownSteps();

    MenuBar* menuController() const { return menuController_.get(); }
    bool hasTerminationSignal() const { return terminationSignal_ != nullptr; }

private:
    void startInactive();
    void installTerminationSignal();

    Environment env_;
    CommandLine commandLine_;
    std::unique_ptr<MenuBar> menuController_;
    std::unique_ptr<SettingsWindow> settingsWindow_;
    std::unique_ptr<TerminationSignal> terminationSignal_;
};

} // namespace lumenveil
