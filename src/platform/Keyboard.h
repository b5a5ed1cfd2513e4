#pragma once

#include "base/Registration.h"
#include "platform/EventMonitors.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumenveil {

// Carbon modifier bits, as shortcuts are stored.
namespace carbon {
inline constexpr std::uint32_t cmdKey = 256;
inline constexpr std::uint32_t shiftKey = 512;
inline constexpr std::uint32_t optionKey = 2048;
inline constexpr std::uint32_t controlKey = 4096;

// What a desktop calls each modifier (a word, or a bit of its own), in the order shortcuts are
// written everywhere: Control, Option (Alt), Shift, Command (Super).
template <class Name> struct ModifierNames {
    Name control;
    Name option;
    Name shift;
    Name command;
};

// The names of the modifiers set in `modifiers`, in that order.
template <class Name>
std::vector<Name> namesOf(std::uint32_t modifiers, const ModifierNames<Name>& names) {
    std::vector<Name> set;
    for (const auto& [bit, name] :
         {std::pair{controlKey, names.control}, std::pair{optionKey, names.option},
          std::pair{shiftKey, names.shift}, std::pair{cmdKey, names.command}}) {
        if ((modifiers & bit) != 0) {
            set.push_back(name);
        }
    }
    return set;
}
} // namespace carbon

// What a hot-key service answers for a combination, whichever desktop it speaks to.
namespace hotkeystatus {
inline constexpr int ok = 0;
// Another program holds the combination.
inline constexpr int heldElsewhere = -9878;
// The desktop's shortcut service does not answer (KDE's KGlobalAccel).
inline constexpr int noService = -9879;
// No key of this keyboard types it.
inline constexpr int noSuchKey = -9870;
// The shell that grabs for us (GNOME Shell's extension) does not answer.
inline constexpr int noShell = -9871;
} // namespace hotkeystatus

// Global hot keys: a key combination that reaches the program whichever window has the focus.
class HotkeyService {
public:
    struct Result {
        // `hotkeystatus::ok` on success; a negative number when the combination cannot be had
        // (another program holds it, or the key does not exist on this keyboard).
        int status = 0;
        Registration registration;
    };
    virtual ~HotkeyService() = default;
    // The callback runs on the main loop at each key-down of the combination.
    virtual Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                  std::function<void()> onKeyDown) = 0;
    // The same for a shortcut the program knows by `name` (stable ASCII): a service that lists
    // shortcuts for people, as KDE's does, shows it under that name.
    virtual Result registerNamedHotKey(const std::string& name, std::uint32_t keyCode,
                                       std::uint32_t modifiers, std::function<void()> onKeyDown) {
        (void)name;
        return registerHotKey(keyCode, modifiers, std::move(onKeyDown));
    }
    // A diagnosis's answer for one combination.
    struct Probe {
        // As registerHotKey's: 0 when the combination is (or could be) had.
        int status = 0;
        // The answer is a running Lumenveil's: it holds the combination, or was refused it.
        bool runningProgram = false;
        // What holds a refused combination, as people know it ("KWin's “Maximize Window”");
        // empty where the service cannot tell.
        std::string holder;
    };
    // Whether the combination could be had now, for a diagnosis that must leave the desktop as
    // it found it: a service whose trial would take the combination from a running program
    // answers from what that program holds instead.
    virtual Probe probeHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
        // Held only while it is tried: the registration ends with this call.
        return Probe{registerHotKey(keyCode, modifiers, [] {}).status, false, ""};
    }
};

// The current keyboard layout: which text each physical key types.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // False when there is no layout to ask.
    virtual bool isAvailable() = 0;
    // The text the key (a Carbon key code) types, with or without Shift; nothing when the key
    // types nothing.
    virtual std::optional<std::string> translate(int keyCode, bool shifted) = 0;
    // The handler runs on the main loop when the user switches layouts.
    virtual Registration observeChanges(std::function<void()> handler) = 0;
};

// Modifier-key changes everywhere (the fn key among them), as flags-changed events.
class FunctionKeyMonitor {
public:
    virtual ~FunctionKeyMonitor() = default;
    // Nothing when the platform refuses the monitor.
    virtual std::optional<Registration>
    addGlobalMonitor(std::function<void(const InputEvent&)> handler) = 0;
    virtual std::optional<Registration>
    addLocalMonitor(std::function<void(const InputEvent&)> handler) = 0;
};

// The permission to watch other programs' input.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isTrusted() = 0;
    // Asks the user to grant the permission (the system shows its own prompt).
    virtual void requestTrust() = 0;
    // Why trust is refused, as a sentence for the user, where no system prompt explains it;
    // empty otherwise.
    virtual std::string refusalReason() const { return {}; }
};

} // namespace lumenveil
