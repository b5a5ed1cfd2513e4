#pragma once

#include "controls/KeyboardShortcuts.h"
#include "controls/LayoutAliases.h"
#include "platform/MainLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumenveil {

class AccessibilityTrust;
class FunctionKeyMonitor;
class KeyboardLayout;
class OverlayEngine;
class SettingsStore;

// Everything the program does with the keyboard outside its own windows: the global shortcuts
// (five with defaults, and "pinActiveWindow", which has none), the strength aliases of the
// current layout, and the fn-key toggle.
class HotkeyController : public std::enable_shared_from_this<HotkeyController> {
public:
    struct Services {
        MainLoop& mainLoop;
        SettingsStore& settings;
        KeyboardShortcuts& shortcuts;
        KeyboardLayout& keyboardLayout;
        FunctionKeyMonitor& functionKeyMonitor;
        AccessibilityTrust& accessibilityTrust;
        OverlayEngine& engine;
        // Receives one line per shortcut another program holds; empty: nobody is told.
        std::function<void(const std::string&)> warn = {};
    };

    struct NamedShortcut {
        const char* name;
        Shortcut defaultShortcut;
    };
    // The five names in their fixed order, with their defaults: what the probes try.
    static const std::vector<NamedShortcut>& primaryShortcuts();
    static std::vector<std::string> primaryNames();
    // Set only by the user: no combination is free on every desktop.
    static constexpr const char* kPinActiveWindow = "pinActiveWindow";
    // Every name the controller registers besides the aliases: the five, then the pin.
    static std::vector<std::string> globalNames();

    static std::shared_ptr<HotkeyController> create(Services services);

    void install(std::function<void()> toggleAllAction);
    void uninstall();
    void pauseForMenu();
    void resumeAfterMenu();

    void refreshStrengthAliases();
    void refreshFnMonitors();
    void handleFnEdge(bool isDown);
    // Turning fn on needs the accessibility permission: without it the user is asked and the
    // answer is false, with nothing changed.
    bool setFnToggleEnabled(bool enabled);
    // Whether fn toggles Focus mode: switched on, and allowed here. A setting carried over from
    // where it worked stays stored but reads as off, as it does nothing.
    bool fnToggleWorks() const;
    // What to tell the user when switching fn on was refused; empty where the system's own
    // prompt does.
    std::string fnRefusalReason() const { return services_.accessibilityTrust.refusalReason(); }

    // Whether the name's stored shortcut was refused: another program holds the combination.
    bool isRefused(const std::string& name) const;
    // The line that tells a person the shortcut is taken: "Ctrl+Alt+D is taken by another
    // program: record another shortcut in Settings → Shortcuts".
    static std::string refusalLine(const std::string& keys);

    const std::map<std::string, Shortcut>& aliases() const { return aliases_; }
    const std::vector<LayoutSymbolKey>& layoutSymbols() const { return layoutSymbols_; }
    bool isPausedForMenu() const { return pausedForMenu_; }
    bool hasFnMonitors() const { return globalMonitor_.isActive() || localMonitor_.isActive(); }

private:
    explicit HotkeyController(Services services)
        : services_(services) {}

    void postWeakly(std::function<void(HotkeyController&)> work);
    std::vector<std::string> allNames() const;
    void removeFnMonitors();
    void followSettings();
    // Says once per refused combination that it is taken.
    void reportRefused();

    Services services_;
    std::function<void()> toggleAllAction_;
    std::set<std::pair<std::string, Shortcut>> reported_;
    bool handlersInstalled_ = false;
    std::optional<std::uint64_t> settingsObserver_;
    Registration layoutObserver_;
    std::vector<LayoutSymbolKey> layoutSymbols_;
    std::map<std::string, Shortcut> aliases_;
    std::set<std::string> installedAliases_;
    bool pausedForMenu_ = false;
    Registration globalMonitor_;
    Registration localMonitor_;
    FunctionKeyToggle fnState_;
    // The fn setting the monitors were last set up for.
    bool fnWatched_ = false;
    // Whether it was said that the stored fn setting does nothing here.
    bool fnDeadSaid_ = false;
};

} // namespace lumenveil
