#include "controls/HotkeyController.h"

#include "controls/ShortcutText.h"
#include "overlay/OverlayEngine.h"
#include "platform/Keyboard.h"
#include "prefs/SettingsKeys.h"
#include "prefs/SettingsStore.h"

#include <utility>

namespace lumenveil {

const std::vector<HotkeyController::NamedShortcut>& HotkeyController::primaryShortcuts() {
    // The two strength defaults must be combinations that strengthAliasShortcuts accepts, key 24
    // with Control-Option-Shift and key 27 with Control-Option; with others, no aliases would be
    // derived at first launch.
    static const std::vector<NamedShortcut> shortcuts{
        {"toggleAll", {29, kControlOption}},        {"toggleDimming", {2, kControlOption}},
        {"toggleFocusMode", {3, kControlOption}},   {"increaseStrength", {24, kControlOptionShift}},
        {"decreaseStrength", {27, kControlOption}},
    };
    return shortcuts;
}

std::vector<std::string> HotkeyController::primaryNames() {
    std::vector<std::string> names;
    for (const auto& named : primaryShortcuts()) {
        names.emplace_back(named.name);
    }
    return names;
}

std::vector<std::string> HotkeyController::globalNames() {
    auto names = primaryNames();
    names.emplace_back(kPinActiveWindow);
    return names;
}

std::shared_ptr<HotkeyController> HotkeyController::create(Services services) {
    auto controller = std::shared_ptr<HotkeyController>(new HotkeyController(services));
    for (const auto& named : primaryShortcuts()) {
        services.shortcuts.declare(named.name, named.defaultShortcut);
    }
    services.shortcuts.declare(kPinActiveWindow);
    return controller;
}

void HotkeyController::postWeakly(std::function<void(HotkeyController&)> work) {
    // Work still queued when the controller goes is dropped. While work runs, self keeps the
    // controller alive.
    services_.mainLoop.post([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) {
            work(*self);
        }
    });
}

std::vector<std::string> HotkeyController::allNames() const {
    std::vector<std::string> names;
    for (const auto& [name, shortcut] : aliases_) {
        names.push_back(name);
    }
    for (auto& name : globalNames()) {
        names.push_back(std::move(name));
    }
    return names;
}

void HotkeyController::install(std::function<void()> toggleAllAction) {
    toggleAllAction_ = std::move(toggleAllAction);
    auto& shortcuts = services_.shortcuts;
    if (!handlersInstalled_) {
        shortcuts.onKeyDown("toggleAll", [this] {
            postWeakly([](HotkeyController& self) {
                if (self.toggleAllAction_) {
                    self.toggleAllAction_();
                }
            });
        });
        shortcuts.onKeyDown("toggleDimming", [this] {
            postWeakly([](HotkeyController& self) {
                auto& settings = self.services_.settings;
                settings.setBool(keys::dimmingEnabled, !settings.boolForKey(keys::dimmingEnabled));
                self.services_.engine.applySettings();
            });
        });
        shortcuts.onKeyDown("toggleFocusMode", [this] {
            postWeakly([](HotkeyController& self) { self.services_.engine.switchFocusMode(); });
        });
        shortcuts.onKeyDown("increaseStrength", [this] {
            postWeakly([](HotkeyController& self) {
                self.services_.engine.adjustStrength(strengthDelta(StrengthDirection::increase));
            });
        });
        shortcuts.onKeyDown("decreaseStrength", [this] {
            postWeakly([](HotkeyController& self) {
                self.services_.engine.adjustStrength(strengthDelta(StrengthDirection::decrease));
            });
        });
        shortcuts.onKeyDown(kPinActiveWindow, [this] {
            postWeakly([](HotkeyController& self) { self.services_.engine.pinActiveWindow(); });
        });
        handlersInstalled_ = true;
    }
    shortcuts.enable(globalNames());
    reportRefused();
    layoutSymbols_ = readLayoutSymbols(services_.keyboardLayout);
    refreshStrengthAliases();
    settingsObserver_ = services_.settings.addObserver(
        [this] { postWeakly([](HotkeyController& self) { self.followSettings(); }); });
    layoutObserver_ = services_.keyboardLayout.observeChanges([this] {
        postWeakly([](HotkeyController& self) {
            self.layoutSymbols_ = readLayoutSymbols(self.services_.keyboardLayout);
            self.refreshStrengthAliases();
        });
    });
    refreshFnMonitors();
}

void HotkeyController::uninstall() {
    toggleAllAction_ = nullptr;
    services_.shortcuts.disable(allNames());
    if (settingsObserver_) {
        services_.settings.removeObserver(*settingsObserver_);
        settingsObserver_.reset();
    }
    layoutObserver_.cancel();
    removeFnMonitors();
}

void HotkeyController::pauseForMenu() {
    // While this is set, followSettings does not register changed shortcuts and
    // refreshStrengthAliases stores new aliases without enabling them.
    pausedForMenu_ = true;
    services_.shortcuts.disable(allNames());
}

void HotkeyController::resumeAfterMenu() {
    pausedForMenu_ = false;
    // enable reads each shortcut from the store, so changes made during the pause take effect
    // here. The aliases are those of now, not those that were paused.
    services_.shortcuts.enable(allNames());
}

void HotkeyController::refreshStrengthAliases() {
    auto& shortcuts = services_.shortcuts;
    std::set<Shortcut> primary;
    for (const auto& name : globalNames()) {
        if (const auto shortcut = shortcuts.shortcut(name)) {
            primary.insert(*shortcut);
        }
    }
    std::map<std::string, Shortcut> fresh;
    std::map<std::string, StrengthDirection> directions;
    for (const auto direction : kStrengthDirections) {
        const char* name =
            direction == StrengthDirection::increase ? "increaseStrength" : "decreaseStrength";
        for (const auto& candidate :
             strengthAliasShortcuts(direction, shortcuts.shortcut(name), layoutSymbols_)) {
            if (primary.contains(candidate)) {
                continue;
            }
            const auto aliasName = strengthAliasName(direction, candidate);
            shortcuts.declare(aliasName);
            fresh.emplace(aliasName, candidate);
            directions.emplace(aliasName, direction);
        }
    }
    if (fresh == aliases_) {
        // A settings file rewritten or deleted from outside may have taken the aliases' stored
        // form with it; they are stored (and grabbed) again.
        for (const auto& [name, shortcut] : aliases_) {
            if (shortcuts.shortcut(name) != shortcut) {
                shortcuts.setShortcut(name, shortcut);
            }
        }
        return;
    }
    const auto old = std::exchange(aliases_, fresh);
    std::vector<std::string> oldNames;
    for (const auto& [name, shortcut] : old) {
        oldNames.push_back(name);
    }
    shortcuts.disable(oldNames);
    for (const auto& [name, shortcut] : old) {
        if (!aliases_.contains(name)) {
            shortcuts.setShortcut(name, std::nullopt);
        }
    }
    std::vector<std::string> newNames;
    for (const auto& [name, shortcut] : aliases_) {
        if (!installedAliases_.contains(name)) {
            const double delta = strengthDelta(directions.at(name));
            shortcuts.onKeyDown(name, [this, delta] {
                postWeakly([delta](HotkeyController& self) {
                    self.services_.engine.adjustStrength(delta);
                });
            });
            installedAliases_.insert(name);
        }
        shortcuts.setShortcut(name, shortcut);
        newNames.push_back(name);
    }
    if (!pausedForMenu_) {
        shortcuts.enable(newNames);
    }
}

void HotkeyController::followSettings() {
    // A shortcut or the fn switch changed in the settings file takes effect at once.
    if (!pausedForMenu_) {
        services_.shortcuts.refreshFromStore();
        // Needs the statuses the refresh has just renewed. During a pause they are still those
        // from before the menu, and a shortcut recorded meanwhile would be judged by its
        // predecessor's status.
        reportRefused();
    }
    refreshStrengthAliases();
    // Monitors are rebuilt only when the switch itself changed: rebuilding clears wasDown, so an
    // unrelated setting would disturb the tracking of a held fn key.
    if (services_.settings.boolForKey(keys::fnToggleEnabled) != fnWatched_) {
        refreshFnMonitors();
    }
}

bool HotkeyController::isRefused(const std::string& name) const {
    // A name that has no status yet counts as not refused.
    return services_.shortcuts.shortcut(name) &&
           services_.shortcuts.registrationStatus(name).value_or(0) != 0;
}

std::string HotkeyController::refusalLine(const std::string& keys) {
    return keys + " is taken by another program: record another shortcut in Settings → Shortcuts";
}

void HotkeyController::reportRefused() {
    if (!services_.warn) {
        return;
    }
    for (const auto& name : globalNames()) {
        const auto shortcut = services_.shortcuts.shortcut(name);
        if (!shortcut || !isRefused(name) || !reported_.emplace(name, *shortcut).second) {
            continue;
        }
        const auto keys = shortcutText(*shortcut, services_.keyboardLayout);
        services_.warn("lumenveil: " + refusalLine(keys.value_or("A shortcut")));
    }
}

void HotkeyController::removeFnMonitors() {
    globalMonitor_.cancel();
    localMonitor_.cancel();
    // A release that happens while nothing is watched is never seen. If wasDown stayed true, the
    // next press would look like a repeat and be ignored.
    fnState_.wasDown = false;
}

void HotkeyController::refreshFnMonitors() {
    removeFnMonitors();
    fnWatched_ = services_.settings.boolForKey(keys::fnToggleEnabled);
    if (!fnWatched_) {
        return;
    }
    const auto reason = fnRefusalReason();
    if (!services_.accessibilityTrust.isTrusted() && !reason.empty() && services_.warn &&
        !std::exchange(fnDeadSaid_, true)) {
        services_.warn("lumenveil: \"Use fn to toggle Focus\" is kept in the settings but is off "
                       "here: " +
                       reason);
    }
    auto handler = [this, weak = weak_from_this()](const InputEvent& event) {
        if (weak.expired() || event.keyCode != kFunctionKeyCode) {
            return;
        }
        const bool isDown = (event.modifierFlags & kFunctionFlag) != 0;
        postWeakly([isDown](HotkeyController& self) { self.handleFnEdge(isDown); });
    };
    if (auto monitor = services_.functionKeyMonitor.addGlobalMonitor(handler)) {
        globalMonitor_ = std::move(*monitor);
    }
    if (auto monitor = services_.functionKeyMonitor.addLocalMonitor(handler)) {
        localMonitor_ = std::move(*monitor);
    }
}

void HotkeyController::handleFnEdge(bool isDown) {
    // An event posted before the switch was turned off may arrive after it.
    if (!services_.settings.boolForKey(keys::fnToggleEnabled)) {
        return;
    }
    if (fnState_.handleEdge(isDown)) {
        services_.engine.switchFocusMode();
    }
}

bool HotkeyController::fnToggleWorks() const {
    return services_.settings.boolForKey(keys::fnToggleEnabled) &&
           services_.accessibilityTrust.isTrusted();
}

bool HotkeyController::setFnToggleEnabled(bool enabled) {
    if (enabled && !services_.accessibilityTrust.isTrusted()) {
        services_.accessibilityTrust.requestTrust();
        return false;
    }
    services_.settings.setBool(keys::fnToggleEnabled, enabled);
    // Also records the new value in fnWatched_, so the settings observer finds nothing left to do
    // for this change.
    refreshFnMonitors();
    return true;
}

} // namespace lumenveil
