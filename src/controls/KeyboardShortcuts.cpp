/*
 * Ties each name to a shortcut in the settings store, a global registration and a list of
 * handlers. The store is the authority: shortcut reads it on every call, and the entry in memory
 * remembers only what was last registered and with what status. enable, setShortcut and
 * refreshFromStore all register through registerGlobally; a press then comes back through keyDown,
 * which runs the handlers of an enabled name.
 */
#include "controls/KeyboardShortcuts.h"

#include "prefs/SettingsStore.h"

#include <nlohmann/json.hpp>

namespace lumenveil {
namespace {

constexpr const char* kKeyCodeMember = "carbonKeyCode";
constexpr const char* kModifiersMember = "carbonModifiers";

} // namespace

std::string encodeShortcut(const Shortcut& shortcut) {
    return nlohmann::json{{kKeyCodeMember, shortcut.keyCode},
                          {kModifiersMember, shortcut.modifiers}}
        .dump();
}

std::optional<Shortcut> decodeShortcut(const SettingValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) {
        return std::nullopt;
    }
    // Exceptions are off: a broken text gives a discarded value, which is not an object and fails
    // the next check.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains(kKeyCodeMember) || !json.contains(kModifiersMember)) {
        return std::nullopt;
    }
    const auto& key = json[kKeyCodeMember];
    const auto& modifiers = json[kModifiersMember];
    // Negative numbers and fractions are not unsigned and are rejected. The range is checked in 64
    // bits before narrowing, since 4294967296 would otherwise turn into key code 0.
    if (!key.is_number_unsigned() || !modifiers.is_number_unsigned() ||
        key.get<std::uint64_t>() > 0xFFFFFFFFu || modifiers.get<std::uint64_t>() > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return Shortcut{key.get<std::uint32_t>(), modifiers.get<std::uint32_t>()};
}

KeyboardShortcuts::KeyboardShortcuts(SettingsStore& settings, HotkeyService& hotkeys)
    : settings_(settings)
    , hotkeys_(hotkeys) {}

KeyboardShortcuts::~KeyboardShortcuts() = default;

std::string KeyboardShortcuts::settingsKey(std::string_view name) {
    return std::string(kKeyPrefix) + std::string(name);
}

void KeyboardShortcuts::declare(const std::string& name, std::optional<Shortcut> defaultShortcut) {
    auto& entry = entries_[name];
    entry.defaultShortcut = defaultShortcut;
    const auto key = settingsKey(name);
    if (defaultShortcut && !settings_.hasStoredValue(key)) {
        settings_.setString(key, encodeShortcut(*defaultShortcut));
    }
}

void KeyboardShortcuts::onKeyDown(const std::string& name, std::function<void()> handler) {
    entries_[name].handlers.push_back(std::move(handler));
}

std::optional<Shortcut> KeyboardShortcuts::shortcut(const std::string& name) const {
    const auto key = settingsKey(name);
    if (!settings_.hasStoredValue(key)) {
        // Never set, or taken out of the settings file: the name's default, as at the first
        // launch. Only a stored "cleared" means no shortcut.
        const auto it = entries_.find(name);
        return it != entries_.end() ? it->second.defaultShortcut : std::nullopt;
    }
    const auto value = settings_.object(key);
    return value ? decodeShortcut(*value) : std::nullopt;
}

void KeyboardShortcuts::registerGlobally(const std::string& name, Entry& entry) {
    // The old registration is released before the new one is asked for, so the two never overlap.
    // The move assignment at the end would cancel it too, but only after the new request.
    entry.registration.cancel();
    entry.status.reset();
    const auto current = shortcut(name);
    // Recorded even when there is no shortcut or the request is then refused, so refreshFromStore
    // does not try the same combination again at every settings change.
    entry.registered = current;
    if (!current) {
        return;
    }
    // The callback holds its own copy of the name and a weak reference to alive_, so a call that
    // comes after this object is gone does nothing.
    auto result = hotkeys_.registerNamedHotKey(name, current->keyCode, current->modifiers,
                                               [this, name, alive = std::weak_ptr<bool>(alive_)] {
                                                   if (!alive.expired()) {
                                                       keyDown(name);
                                                   }
                                               });
    entry.status = result.status;
    entry.registration = std::move(result.registration);
}

void KeyboardShortcuts::enable(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        auto& entry = entries_[name];
        // A name already enabled is skipped even if its registration was refused; trying the same
        // combination again takes a disable first, or a setShortcut.
        if (!entry.enabled) {
            entry.enabled = true;
            registerGlobally(name, entry);
        }
    }
}

void KeyboardShortcuts::disable(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        auto it = entries_.find(name);
        if (it != entries_.end()) {
            // The entry keeps its handlers and its last status, so a later enable needs no new
            // declaration. The flag also makes keyDown drop a press that is still on its way.
            it->second.enabled = false;
            it->second.registration.cancel();
        }
    }
}

bool KeyboardShortcuts::isEnabled(const std::string& name) const {
    const auto it = entries_.find(name);
    return it != entries_.end() && it->second.enabled;
}

void KeyboardShortcuts::setShortcut(const std::string& name, std::optional<Shortcut> shortcut) {
    auto& entry = entries_[name];
    const auto key = settingsKey(name);
    if (shortcut) {
        settings_.setString(key, encodeShortcut(*shortcut));
    } else if (entry.defaultShortcut) {
        // Remembers the clearing, so the default is not stored again at the next launch.
        settings_.setBool(key, false);
    } else {
        settings_.removeObject(key);
    }
    // registerGlobally reads the shortcut back from the store, so the write has to come first. For
    // a disabled name the store is all that changes.
    if (entry.enabled) {
        registerGlobally(name, entry);
    }
}

void KeyboardShortcuts::refreshFromStore() {
    for (auto& [name, entry] : entries_) {
        // Both sides are optional, so a shortcut that was cleared or newly added in the file
        // counts as a change too. One cleared from outside loses its registration here.
        if (entry.enabled && shortcut(name) != entry.registered) {
            registerGlobally(name, entry);
        }
    }
}

std::optional<int> KeyboardShortcuts::registrationStatus(const std::string& name) const {
    const auto it = entries_.find(name);
    // Empty for an unknown name, for one never registered, and for one that had no shortcut when
    // last enabled.
    return it == entries_.end() ? std::nullopt : it->second.status;
}

void KeyboardShortcuts::keyDown(const std::string& name) {
    const auto it = entries_.find(name);
    if (it == entries_.end() || !it->second.enabled) {
        return;
    }
    // Copy: a handler may add handlers.
    const auto handlers = it->second.handlers;
    for (const auto& handler : handlers) {
        handler();
    }
}

} // namespace lumenveil
