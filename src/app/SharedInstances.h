#pragma once

#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <string>

namespace lumenveil {

class HotkeyController;
class KeyboardShortcuts;
class OverlayEngine;
class SettingsStore;
class StrengthHUD;
class UpdateManager;

// The long-lived objects that exist once per process. Each is created on first use and lives
// until the process ends.
class SharedInstances {
public:
    using Warn = std::function<void(const std::string&)>;
    SharedInstances(Platform platform, SettingsStore& settings, Warn warn = {});
    ~SharedInstances();
    SharedInstances(const SharedInstances&) = delete;
    SharedInstances& operator=(const SharedInstances&) = delete;

    UpdateManager& updateManager();
    bool hasUpdateManager() const { return updateManager_ != nullptr; }
    // Created with the standard settings store and rendering enabled.
    OverlayEngine& engine();
    bool hasEngine() const { return engine_ != nullptr; }
    StrengthHUD& strengthHUD();
    KeyboardShortcuts& keyboardShortcuts();
    HotkeyController& hotkeyController();
    bool hasHotkeyController() const { return hotkeyController_ != nullptr; }
    SettingsStore& settings() { return settings_; }

private:
    Platform platform_;
    SettingsStore& settings_;
    Warn warn_;
    std::unique_ptr<UpdateManager> updateManager_;
    std::shared_ptr<OverlayEngine> engine_;
    std::shared_ptr<StrengthHUD> strengthHUD_;
    std::unique_ptr<KeyboardShortcuts> keyboardShortcuts_;
    std::shared_ptr<HotkeyController> hotkeyController_;
};

} // namespace lumenveil
