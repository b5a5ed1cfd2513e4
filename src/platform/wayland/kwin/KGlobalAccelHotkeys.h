#pragma once

#include "platform/Keyboard.h"
#include "platform/wayland/common/HeldShortcutsRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumenveil {

class DBusSignalRelay;

namespace kde {
// The key combination KWin matches for a key typed with Carbon modifiers, as a Qt key code
// with its modifier bits: the key's keysym as Qt names it (letters in capitals), Shift kept
// for letters and keys that type nothing and, as KWin does, given up with a key whose
// shifted symbol is another character (Shift with "=" is "+"). Nothing for a keysym Qt has no
// name for.
std::optional<int> qtCombination(std::uint32_t keysym, std::optional<std::uint32_t> shiftedKeysym,
                                 std::uint32_t modifiers);
} // namespace kde

// Global shortcuts through KDE's global-shortcut service (KGlobalAccel, which KWin runs): each
// shortcut is an action of the "Lumenveil" component, named as the program names it, so
// System Settings lists them under Lumenveil while the program runs; KGlobalAccel tells the
// component when one is pressed. A combination another component holds comes back refused.
// Two shortcuts of ours on the same combination (the keypad's plus and the main one on some
// layouts) share one action. A probe beside the running program asks KGlobalAccel who has each
// combination now, and the program's record what it was answered, without registering anything.
class KGlobalAccelHotkeys final : public HotkeyService {
public:
    static constexpr const char* kComponent = "lumenveil";

    // `keysym`: what a key types in the active layout; `title`: how people see a shortcut's
    // name.
    using Keysym = std::function<std::optional<std::uint32_t>(std::uint32_t keyCode, bool shifted)>;
    KGlobalAccelHotkeys(Keysym keysym, std::function<std::string(const std::string&)> title);
    ~KGlobalAccelHotkeys() override;

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                          std::function<void()> onKeyDown) override;
    Result registerNamedHotKey(const std::string& name, std::uint32_t keyCode,
                               std::uint32_t modifiers, std::function<void()> onKeyDown) override;
    // Beside a running program, who has the combination now; else a registration that is
    // undone at once.
    Probe probeHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    // The layout changed: each shortcut is set again to what its keys now type.
    void layoutChanged();

    // Whether KGlobalAccel answers on the session bus.
    static bool serviceAvailable();

private:
    struct Action {
        std::string name;
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        int combination = 0;
        std::function<void()> onKeyDown;
        // Set with KGlobalAccel; false while another action of ours holds the combination.
        bool holder = false;
    };
    // Who has a combination in KGlobalAccel: the component's name, and how people know it.
    struct Holder {
        std::string component;
        std::string title;
    };
    std::optional<int> combinationOf(std::uint32_t keyCode, std::uint32_t modifiers) const;
    // Registers the shortcut without a word to the record, as a probe's trial does.
    Result add(const std::string& name, std::uint32_t keyCode, std::uint32_t modifiers,
               std::function<void()> onKeyDown);
    // Sets the action's combination; false when KGlobalAccel gives it another or none, unless
    // another Lumenveil holds it.
    bool claim(Action& action);
    // Whether the combination reaches one of our shortcuts: the action's own or another's of
    // ours on the same combination.
    bool held(const Action& action) const;
    // Who holds the combination; an empty component when none does.
    static Holder holderOf(int combination);
    void release(int number);
    void writeRecord();
    void pressed(const std::string& name);

    Keysym keysym_;
    std::function<std::string(const std::string&)> title_;
    std::map<int, Action> actions_;
    int nextNumber_ = 1;
    std::unique_ptr<DBusSignalRelay> presses_;
    // Kept while the program holds shortcuts, so that a probe beside it asks instead of trying.
    HeldShortcutsRecord record_{HeldShortcutsRecord::sessionPath()};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
