#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Keyboard.h"
#include "platform/linux/KeymapHolder.h"

#include <cstdint>
#include <xcb/xcb.h>

namespace lumenveil {

// The keyboard layout from the X server's XKB keymap, read with xkbcommon-x11: what each
// physical key types in the current layout group, and a notification when the keymap or the
// group changes.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    explicit X11KeyboardLayout(xcb_connection_t* connection);
    ~X11KeyboardLayout() override;
    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

    bool isAvailable() override { return true; }
    std::optional<std::string> translate(int keyCode, bool shifted) override;
    Registration observeChanges(std::function<void()> handler) override;

    // The X keycode of the first key that types the named keysym (such as "XF86Fn").
    std::optional<std::uint8_t> keycodeForKeysym(const char* name) const;

    // Feed every event of the connection here.
    void handleEvent(const xcb_generic_event_t* event);

private:
    void reload();

    xcb_connection_t* connection_;
    std::int32_t deviceID_ = -1;
    std::uint8_t baseEvent_ = 0;
    // Whether the server's XKB events are selected (and the keymap read from it).
    bool listening_ = false;
    KeymapHolder keymap_;
    HandlerRegistry<std::function<void()>> observers_;
};

} // namespace lumenveil
