/*
 * Builds the process's long-lived objects on demand and wires them together. Each accessor that
 * creates one tests its own pointer, makes the object when that is null, and returns a reference
 * to it. Nothing here locks, so first calls must not race.
 */
#include "app/SharedInstances.h"

#include "app/ServiceSets.h"
#include "app/UpdateManager.h"
#include "controls/HotkeyController.h"
#include "controls/KeyboardShortcuts.h"
#include "controls/StrengthHUD.h"
#include "overlay/OverlayEngine.h"

#include <unistd.h>

namespace lumenveil {

SharedInstances::SharedInstances(Platform platform, SettingsStore& settings, Warn warn)
    : platform_(platform)
    , settings_(settings)
    , warn_(std::move(warn)) {}

// Defined here because unique_ptr needs the complete types to delete them.
SharedInstances::~SharedInstances() = default;

UpdateManager& SharedInstances::updateManager() {
    if (!updateManager_) {
        updateManager_ = std::make_unique<UpdateManager>(platform_.updater);
    }
    return *updateManager_;
}

OverlayEngine& SharedInstances::engine() {
    if (!engine_) {
        // The callback looks up the HUD when called, so building the engine builds no HUD; it
        // captures this, which must outlive its use.
        engine_ = OverlayEngine::create(
            overlayServices(
                platform_, settings_, static_cast<std::int32_t>(::getpid()),
                [this](double strength) { strengthHUD().show(strength); }, warn_),
            /*renderingEnabled=*/true);
    }
    return *engine_;
}

StrengthHUD& SharedInstances::strengthHUD() {
    if (!strengthHUD_) {
        strengthHUD_ = StrengthHUD::create(StrengthHUD::Services{
            platform_.mainLoop, platform_.panelFactory, platform_.screens, platform_.pointer});
    }
    return *strengthHUD_;
}

KeyboardShortcuts& SharedInstances::keyboardShortcuts() {
    if (!keyboardShortcuts_) {
        keyboardShortcuts_ =
            std::make_unique<KeyboardShortcuts>(settings_, platform_.hotkeyService);
    }
    return *keyboardShortcuts_;
}

HotkeyController& SharedInstances::hotkeyController() {
    if (!hotkeyController_) {
        // Fetching the shortcuts and engine here creates them if needed. Members are destroyed in
        // reverse order, so this pointer is released before theirs.
        hotkeyController_ = HotkeyController::create(HotkeyController::Services{
            platform_.mainLoop, settings_, keyboardShortcuts(), platform_.keyboardLayout,
            platform_.functionKeyMonitor, platform_.accessibilityTrust, engine(), warn_});
    }
    return *hotkeyController_;
}

} // namespace lumenveil
