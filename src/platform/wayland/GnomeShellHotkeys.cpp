/*
 * Keeps a set of named global shortcuts in step with GNOME Shell by handing the whole set to a
 * callback whenever it changes. Registering turns a key code into accelerator text, stores the
 * shortcut and pushes the set, and the answers decide whether it stays. Shortcuts with equal text
 * are sent once, under the first of their names in map order, and a press reported under that name
 * runs the handlers of them all.
 */
#include "platform/wayland/GnomeShellHotkeys.h"

namespace lumenveil {

namespace gnome {

// The modifiers are written in one fixed order because shortcuts find a shared grab by comparing
// this text: controlKey and shiftKey with "plus" give "<Control><Shift>plus".
std::optional<std::string> accelerator(std::uint32_t modifiers, const std::string& keyName) {
    if (keyName.empty()) {
        return std::nullopt;
    }
    std::string text;
    if ((modifiers & carbon::controlKey) != 0) {
        text += "<Control>";
    }
    if ((modifiers & carbon::optionKey) != 0) {
        text += "<Alt>";
    }
    if ((modifiers & carbon::shiftKey) != 0) {
        text += "<Shift>";
    }
    if ((modifiers & carbon::cmdKey) != 0) {
        text += "<Super>";
    }
    return text + keyName;
}

} // namespace gnome

GnomeShellHotkeys::GnomeShellHotkeys(
    SetAccelerators setAccelerators,
    std::function<std::optional<std::string>(std::uint32_t)> keyName)
    : setAccelerators_(std::move(setAccelerators))
    , keyName_(std::move(keyName)) {}

GnomeShellHotkeys::~GnomeShellHotkeys() {
    // Registrations may outlive this object; they hold only a weak pointer to the flag, so once it
    // has expired, ending one leaves the destroyed members alone.
    alive_.reset();
}

HotkeyService::Result GnomeShellHotkeys::registerHotKey(std::uint32_t keyCode,
                                                        std::uint32_t modifiers,
                                                        std::function<void()> onKeyDown) {
    // serial_ grows here and again inside the call, so two such registrations in a row on a new
    // object are named "shortcut1" and "shortcut3".
    return registerNamedHotKey("shortcut" + std::to_string(++serial_), keyCode, modifiers,
                               std::move(onKeyDown));
}

HotkeyService::Result GnomeShellHotkeys::registerNamedHotKey(const std::string& name,
                                                             std::uint32_t keyCode,
                                                             std::uint32_t modifiers,
                                                             std::function<void()> onKeyDown) {
    const auto key = keyName_ ? keyName_(keyCode) : std::nullopt;
    const auto accel = key ? gnome::accelerator(modifiers, *key) : std::nullopt;
    if (!accel) {
        return Result{kNoSuchKey, {}};
    }
    const int serial = ++serial_;
    // The entry must be in the map before push(), which sends what the map holds. A name already
    // in use has its entry replaced, and the new serial tells the two registrations apart.
    shortcuts_[name] = Shortcut{keyCode, modifiers, *accel, std::move(onKeyDown), serial};
    const auto answers = push();
    if (!answers) {
        shortcuts_.erase(name);
        // The set was already sent with the failed shortcut in it, so it is sent once more without
        // it.
        push();
        return Result{kNoShell, {}};
    }
    // The answer may stand under another shortcut's name: if "a" and "b" share an accelerator,
    // only "a" was sent, and its answer counts for "b" too.
    const auto answer = answers->find(grabNameOf(*accel));
    if (answer == answers->end() || answer->second != "ok") {
        shortcuts_.erase(name);
        push();
        return Result{kHeldElsewhere, {}};
    }
    return Result{0, Registration(std::make_unique<CallbackToken>(
                         [this, name, serial, alive = std::weak_ptr<bool>(alive_)] {
                             if (alive.expired()) {
                                 return;
                             }
                             // A later registration under the name is not this one's to end.
                             const auto it = shortcuts_.find(name);
                             if (it != shortcuts_.end() && it->second.serial == serial) {
                                 shortcuts_.erase(it);
                                 push();
                             }
                         }))};
}

std::string GnomeShellHotkeys::grabNameOf(const std::string& accelerator) const {
    for (const auto& [name, shortcut] : shortcuts_) {
        if (shortcut.accelerator == accelerator) {
            return name;
        }
    }
    return "";
}

std::optional<std::map<std::string, std::string>> GnomeShellHotkeys::push() {
    std::map<std::string, std::string> wanted;
    for (const auto& [name, shortcut] : shortcuts_) {
        if (grabNameOf(shortcut.accelerator) == name) {
            wanted[name] = shortcut.accelerator;
        }
    }
    return setAccelerators_ ? setAccelerators_(wanted) : std::nullopt;
}

void GnomeShellHotkeys::pressed(const std::string& grabName) {
    const auto grabbed = shortcuts_.find(grabName);
    if (grabbed == shortcuts_.end()) {
        return;
    }
    const std::string accel = grabbed->second.accelerator;
    // A handler may drop shortcuts: the ones to call are picked first.
    std::vector<std::function<void()>> handlers;
    for (const auto& [name, shortcut] : shortcuts_) {
        if (shortcut.accelerator == accel && shortcut.onKeyDown) {
            // The function is copied, so it stays alive even if its own handler erases the entry.
            handlers.push_back(shortcut.onKeyDown);
        }
    }
    for (const auto& handler : handlers) {
        handler();
    }
}

void GnomeShellHotkeys::grabAgain() {
    for (auto& [name, shortcut] : shortcuts_) {
        // A key without a name in the present layout keeps the accelerator it had.
        if (const auto key = keyName_ ? keyName_(shortcut.keyCode) : std::nullopt) {
            shortcut.accelerator = gnome::accelerator(shortcut.modifiers, *key).value_or("");
        }
    }
    push();
}

} // namespace lumenveil
