#pragma once

#include "platform/Keyboard.h"
#include "platform/wayland/common/HeldShortcutsRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumenveil {

namespace gnome {
// A combination as GNOME Shell's accelerators write it ("<Control><Alt>f"): the modifiers and
// the keysym name of the key. Nothing without a key name.
std::optional<std::string> accelerator(std::uint32_t modifiers, const std::string& keyName);

// An accelerator as Mutter reads it, so that "<Primary><Alt>F", "<ctrl><Mod1>f" and
// "<Control><Alt>f" are one: the keysym (case-insensitive, as Mutter looks names up) and the
// modifiers as Carbon bits (Super and Mod4 as Command); modifiers without a Carbon bit keep
// bits of their own, so they match only themselves. Nothing when it names no key.
struct ParsedAccelerator {
    std::uint32_t keysym = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const ParsedAccelerator&) const = default;
};
std::optional<ParsedAccelerator> parseAccelerator(std::string_view text);
// Whether the two name the same combination.
bool sameAccelerator(std::string_view a, std::string_view b);
} // namespace gnome

// Global shortcuts grabbed by GNOME Shell for us (through our extension): the Shell refuses a
// combination another binding holds, and says when ours is pressed. Two shortcuts of ours on
// one combination (the keypad's plus and the main one where they type the same) share one
// grab. The whole set is handed over at each change, and again when the extension comes back.
// The extension serves one client: a probe beside the running program reads the program's
// record of the Shell's answers instead of asking.
class GnomeShellHotkeys final : public HotkeyService {
public:
    // `setAccelerators` hands the Shell every wanted accelerator by name and gives back each
    // name's answer ("ok", "taken"), nothing when the Shell does not answer. `keyName`: the
    // keysym name a key (a Carbon key code) has in the active layout.
    using SetAccelerators = std::function<std::optional<std::map<std::string, std::string>>(
        const std::map<std::string, std::string>&)>;
    // `holderOf` names what holds an accelerator the Shell refused, as people know it ("" when
    // it cannot tell); `recordPath`: where the running program keeps what it holds
    // (HeldShortcutsRecord), none when empty.
    GnomeShellHotkeys(SetAccelerators setAccelerators,
                      std::function<std::optional<std::string>(std::uint32_t)> keyName,
                      std::function<std::string(const std::string&)> holderOf = {},
                      std::string recordPath = {});
    ~GnomeShellHotkeys() override;

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                          std::function<void()> onKeyDown) override;
    Result registerNamedHotKey(const std::string& name, std::uint32_t keyCode,
                               std::uint32_t modifiers, std::function<void()> onKeyDown) override;
    // Beside a running program, what the Shell answered it; else a grab that is undone at once.
    Probe probeHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;

    // The Shell said a grab of ours was pressed.
    void pressed(const std::string& grabName);
    // The extension came back (or the layout changed): every grab is asked for again.
    void grabAgain();
    // The extension went, and its grabs with it, until it comes back.
    void shellLost();

private:
    struct Shortcut {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        std::string accelerator;
        std::function<void()> onKeyDown;
        int serial = 0;
    };
    std::optional<std::string> acceleratorOf(std::uint32_t keyCode, std::uint32_t modifiers) const;
    // Grabs the shortcut without a word to the record, as a probe's trial does.
    Result add(const std::string& name, std::uint32_t keyCode, std::uint32_t modifiers,
               std::function<void()> onKeyDown);
    // Each accelerator once, under the name of its first shortcut; the Shell's answers, kept.
    std::optional<std::map<std::string, std::string>> push();
    std::string grabNameOf(const std::string& accelerator) const;
    // The status the Shell's last answers give the shortcut.
    int statusOf(const Shortcut& shortcut) const;
    std::string holderOf(const std::string& accelerator) const;
    void writeRecord();

    SetAccelerators setAccelerators_;
    std::function<std::optional<std::string>(std::uint32_t)> keyName_;
    std::function<std::string(const std::string&)> holderOf_;
    // Kept while the program holds shortcuts, so that a probe beside it asks instead of trying.
    HeldShortcutsRecord record_;
    std::map<std::string, Shortcut> shortcuts_;
    std::optional<std::map<std::string, std::string>> answers_;
    int serial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
