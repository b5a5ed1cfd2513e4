/*
 * Switches all managed settings off and later puts them back. The snapshot in the store is also
 * the mode flag: toggle() restores if one exists and saves one otherwise.
 */
#include "prefs/AllOffState.h"

#include "prefs/SettingsStore.h"

namespace lumenveil {

bool AllOffState::hasValidSnapshot() const {
    const auto value = settings_.object(keys::allOffSnapshot);
    return value && std::holds_alternative<BoolDictionary>(*value);
}

void AllOffState::turnAllOff() {
    if (hasValidSnapshot()) {
        return;
    }
    BoolDictionary snapshot;
    for (const auto key : kManagedKeys) {
        snapshot.emplace(std::string(key), settings_.boolForKey(key));
    }
    // Saved before any switch is cleared, since afterwards the old values could no longer be read.
    settings_.setDictionary(keys::allOffSnapshot, std::move(snapshot));
    for (const auto key : kManagedKeys) {
        settings_.setBool(key, false);
    }
}

void AllOffState::restoreSnapshot() {
    const auto value = settings_.object(keys::allOffSnapshot);
    const auto* snapshot = value ? std::get_if<BoolDictionary>(&*value) : nullptr;
    if (!snapshot) {
        return;
    }
    // Walks the managed keys, not the snapshot, so other keys in a stored dictionary are never
    // written.
    for (const auto key : kManagedKeys) {
        const auto it = snapshot->find(key);
        settings_.setBool(key, it != snapshot->end() && it->second);
    }
    settings_.removeObject(keys::allOffSnapshot);
}

void AllOffState::toggle() {
    if (hasValidSnapshot()) {
        restoreSnapshot();
    } else {
        turnAllOff();
    }
}

} // namespace lumenveil
