#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Keyboard.h"
#include "platform/linux/KeymapHolder.h"
#include "platform/linux/XkbKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GSettings GSettings;

namespace lumenveil {

namespace gnome {
// The keymap names of the input source GNOME uses: the first of the recently used ones
// (mru-sources) that is an XKB layout ("de+neo": the layout "de", its variant "neo"), else the
// first configured one; empty names (xkbcommon's default) when there is none.
using InputSources = std::vector<std::pair<std::string, std::string>>;
xkb::Names keyboardNames(const InputSources& sources, const InputSources& recent,
                         const std::vector<std::string>& options);
// Gives the holder the keymap of that input source; true when it changed.
bool useKeyboard(KeymapHolder& keymap, const InputSources& sources, const InputSources& recent,
                 const std::vector<std::string>& options);
} // namespace gnome

// The keyboard layout of a GNOME session, from GNOME's input-source settings, read again when
// they change (a switch of layout changes the recently used list).
class GnomeKeyboardLayout final : public KeyboardLayout {
public:
    GnomeKeyboardLayout();
    ~GnomeKeyboardLayout() override;
    GnomeKeyboardLayout(const GnomeKeyboardLayout&) = delete;
    GnomeKeyboardLayout& operator=(const GnomeKeyboardLayout&) = delete;

    bool isAvailable() override { return true; }
    std::optional<std::string> translate(int keyCode, bool shifted) override;
    Registration observeChanges(std::function<void()> handler) override;

    // The keysym name of the key's first level in the active layout.
    std::optional<std::string> keysymName(std::uint32_t keyCode) const;

private:
    static void settingsChanged(GSettings*, const char*, void* self);
    void reload();

    KeymapHolder keymap_;
    GSettings* settings_ = nullptr;
    unsigned long handler_ = 0;
    HandlerRegistry<std::function<void()>> observers_;
};

} // namespace lumenveil
