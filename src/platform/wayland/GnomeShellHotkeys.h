#pragma once

#include "platform/Keyboard.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumenveil {

namespace gnome {
// A combination as GNOME Shell's accelerators write it ("<Control><Alt>f"): the modifiers and
// the keysym name of the key. Nothing without a key name.
std::optional<std::string> accelerator(std::uint32_t modifiers, const std::string& keyName);
} // namespace gnome

// Global shortcuts grabbed by GNOME Shell for us (through our extension): the Shell refuses a
// combination another binding holds, and says when ours is pressed. Two shortcuts of ours on
// one combination (the keypad's plus and the main one where they type the same) share one
// grab. The whole set is handed over at each change, and again when the extension comes back.
class GnomeShellHotkeys final : public HotkeyService {
public:
    static constexpr int kHeldElsewhere = -9878;
    static constexpr int kNoSuchKey = -9870;
    static constexpr int kNoShell = -9871;

    // `setAccelerators` hands the Shell every wanted accelerator by name and gives back each
    // name's answer ("ok", "taken"), nothing when the Shell does not answer. `keyName`: the
    // keysym name a key (a Carbon key code) has in the active layout.
    using SetAccelerators = std::function<std::optional<std::map<std::string, std::string>>(
        const std::map<std::string, std::string>&)>;
    GnomeShellHotkeys(SetAccelerators setAccelerators,
                      std::function<std::optional<std::string>(std::uint32_t)> keyName);
    ~GnomeShellHotkeys() override;

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                          std::function<void()> onKeyDown) override;
    Result registerNamedHotKey(const std::string& name, std::uint32_t keyCode,
                               std::uint32_t modifiers, std::function<void()> onKeyDown) override;

    // The Shell said a grab of ours was pressed.
    void pressed(const std::string& grabName);
    // The extension came back (or the layout changed): every grab is asked for again.
    void grabAgain();

private:
    struct Shortcut {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        std::string accelerator;
        std::function<void()> onKeyDown;
        int serial = 0;
    };
    // Each accelerator once, under the name of its first shortcut; the Shell's answers.
    std::optional<std::map<std::string, std::string>> push();
    std::string grabNameOf(const std::string& accelerator) const;

    SetAccelerators setAccelerators_;
    std::function<std::optional<std::string>(std::uint32_t)> keyName_;
    std::map<std::string, Shortcut> shortcuts_;
    int serial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
