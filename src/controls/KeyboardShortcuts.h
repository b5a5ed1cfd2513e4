#pragma once

#include "platform/Keyboard.h"
#include "prefs/SettingValue.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenveil {

class MainLoop;
class SettingsStore;

// A key combination: a Carbon key code and a Carbon modifier mask.
struct Shortcut {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    auto operator<=>(const Shortcut&) const = default;
};

// The stored form of a shortcut: a JSON text with its key code and modifiers.
std::string encodeShortcut(const Shortcut& shortcut);
// Anything but the stored form (false, a broken text, numbers out of range) is no shortcut.
std::optional<Shortcut> decodeShortcut(const SettingValue& value);

// The keyboard-shortcut component: one shortcut per name kept in the settings store, global
// registration of enabled names, and key-down handlers by name.
class KeyboardShortcuts {
public:
    // Settings keys are this prefix followed by the name.
    static constexpr std::string_view kKeyPrefix = "shortcut.";

    KeyboardShortcuts(SettingsStore& settings, HotkeyService& hotkeys);
    ~KeyboardShortcuts();
    KeyboardShortcuts(const KeyboardShortcuts&) = delete;
    KeyboardShortcuts& operator=(const KeyboardShortcuts&) = delete;

    // A name with a default gets it stored the first time, unless the store already holds a
    // value for the name (a shortcut, or the user's "cleared").
    void declare(const std::string& name, std::optional<Shortcut> defaultShortcut = std::nullopt);
    void onKeyDown(const std::string& name, std::function<void()> handler);
    // Registers each name's stored shortcut globally, unless it already is.
    void enable(const std::vector<std::string>& names);
    void disable(const std::vector<std::string>& names);
    bool isEnabled(const std::string& name) const;

    std::optional<Shortcut> shortcut(const std::string& name) const;
    // Stores the shortcut, or clears the name: a name with a default remembers that it was
    // cleared, one without loses its entry. An enabled name is registered again.
    void setShortcut(const std::string& name, std::optional<Shortcut> shortcut);
    // Registers again every enabled name whose stored shortcut is no longer the one registered:
    // the settings file was edited from outside.
    void refreshFromStore();
    // The status the last global registration of the name returned (0: success).
    std::optional<int> registrationStatus(const std::string& name) const;

    static std::string settingsKey(std::string_view name);

private:
    struct Entry {
        std::optional<Shortcut> defaultShortcut;
        std::vector<std::function<void()>> handlers;
        bool enabled = false;
        Registration registration;
        // What the registration was made for.
        std::optional<Shortcut> registered;
        std::optional<int> status;
    };
    void registerGlobally(const std::string& name, Entry& entry);
    void keyDown(const std::string& name);

    SettingsStore& settings_;
    HotkeyService& hotkeys_;
    std::map<std::string, Entry> entries_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
