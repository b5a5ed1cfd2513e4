#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Keyboard.h"
#include "platform/linux/KeymapHolder.h"
#include "platform/linux/XkbKeys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumenveil {

class DBusSignalRelay;

namespace kde {
// The keymap names Plasma's keyboard settings give KWin (kxkbrc's [Layout] group: LayoutList,
// VariantList, Model, Options), when they are in use; empty names otherwise, which KWin too
// leaves to xkbcommon's defaults.
xkb::Names keyboardNames(std::string_view kxkbrc);
// Gives the holder the keymap those settings make and the layout KWin says is active; true
// when either changed.
bool useKeyboard(KeymapHolder& keymap, std::string_view kxkbrc, std::uint32_t layout);
} // namespace kde

// The keyboard layout of a Plasma session: the keymap compiled from Plasma's keyboard
// settings, in the layout KWin says is active (org.kde.keyboard); both read again when KWin
// reports a switch or a new list.
class KdeKeyboardLayout final : public KeyboardLayout {
public:
    // `kxkbrc`: the settings file's path.
    explicit KdeKeyboardLayout(std::string kxkbrc);
    ~KdeKeyboardLayout() override;
    KdeKeyboardLayout(const KdeKeyboardLayout&) = delete;
    KdeKeyboardLayout& operator=(const KdeKeyboardLayout&) = delete;

    bool isAvailable() override { return true; }
    std::optional<std::string> translate(int keyCode, bool shifted) override;
    Registration observeChanges(std::function<void()> handler) override;

    // The keysym the key types in the active layout, Shift held or not.
    std::optional<std::uint32_t> keysym(std::uint32_t keyCode, bool shifted) const;

private:
    void reload();

    std::string kxkbrc_;
    KeymapHolder keymap_;
    HandlerRegistry<std::function<void()>> observers_;
    std::unique_ptr<DBusSignalRelay> switched_;
    std::unique_ptr<DBusSignalRelay> listChanged_;
};

} // namespace lumenveil
