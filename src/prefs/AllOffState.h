#pragma once

#include "prefs/SettingsKeys.h"

#include <array>
#include <string_view>

namespace lumenveil {

class SettingsStore;

// "Turn All Off" and its way back. The saved switch states live in the store, so an all-off
// period survives a restart; this class holds no state of its own.
class AllOffState {
public:
    // The effect switches first, then the fn toggle and two switches saved only here.
    static constexpr std::array<std::string_view, 8> kManagedKeys{
        keys::focusModeEnabled,          keys::dimmingEnabled,
        keys::blurBackgroundEnabled,     keys::desktopCoverEnabled,
        keys::activeWindowBorderEnabled, keys::fnToggleEnabled,
        keys::hideDockInFocus,           keys::hideMenuBarInFocus};

    explicit AllOffState(SettingsStore& settings)
        : settings_(settings) {}

    // A stored dictionary whose values are all Booleans; it need not hold every key.
    bool hasValidSnapshot() const;
    // Saves the managed switches and writes false to each; nothing when a snapshot exists.
    void turnAllOff();
    // Writes the saved switches back (false where missing) and removes the snapshot.
    void restoreSnapshot();
    // Restores when a snapshot exists, else turns all off.
    void toggle();

private:
    SettingsStore& settings_;
};

} // namespace lumenveil
