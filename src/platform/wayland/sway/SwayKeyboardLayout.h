#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Keyboard.h"
#include "platform/MainLoop.h"
#include "platform/linux/KeymapHolder.h"
#include "platform/linux/XkbKeys.h"
#include "platform/wayland/sway/SwayConnection.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumenveil {
namespace sway {

// What sway's configuration sets for its keyboards (`input * xkb_layout de`, or the same
// inside an `input … { }` block): the names xkbcommon compiles a keymap from, or a keymap file
// (`xkb_file`), which sway uses in their place.
using KeyboardNames = xkb::Names;
struct KeyboardSettings {
    KeyboardNames names;
    // Empty without one; `~` is the home directory, and a relative path is taken from the
    // directory of `file`, the configuration's main file.
    std::filesystem::path keymapFile;
    bool operator==(const KeyboardSettings&) const = default;
};
KeyboardSettings keyboardSettings(std::string_view configuration,
                                  const std::filesystem::path& file);

// Gives the holder the keymap these settings make (the keymap file's text where one is named)
// and the active layout; true when either changed.
bool useKeyboard(KeymapHolder& keymap, const KeyboardSettings& settings, std::uint32_t layout);

// The layout (group) the first real keyboard of GET_INPUTS' reply has active; virtual
// keyboards (a typing tool's) are passed over. 0 without a keyboard.
std::uint32_t activeLayoutIndex(std::string_view inputs);

} // namespace sway

// The keyboard layout of a sway session: the keymap compiled from the names sway's
// configuration (with its includes) gives its keyboards, or from the keymap file it names, in
// the layout sway says is active. A client is sent the
// keymap of whichever keyboard typed last, a virtual one's included, so that one is not used.
// Read at start and again when sway reports an input change or a reload.
class SwayKeyboardLayout final : public KeyboardLayout {
public:
    SwayKeyboardLayout(MainLoop& loop, std::string socketPath);
    ~SwayKeyboardLayout() override;
    SwayKeyboardLayout(const SwayKeyboardLayout&) = delete;
    SwayKeyboardLayout& operator=(const SwayKeyboardLayout&) = delete;

    bool isAvailable() override { return true; }
    std::optional<std::string> translate(int keyCode, bool shifted) override;
    Registration observeChanges(std::function<void()> handler) override;

    // The keysym the key types unshifted in the active layout, by name, as a binding names it.
    std::optional<std::string> keysymName(std::uint32_t keyCode) const;

private:
    // True when the keymap or the active layout changed.
    bool reload();
    void listen();

    MainLoop& loop_;
    std::string socketPath_;
    KeymapHolder keymap_;
    std::unique_ptr<sway::Connection> events_;
    HandlerRegistry<std::function<void()>> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
