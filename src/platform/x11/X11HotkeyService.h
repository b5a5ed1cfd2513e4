#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Keyboard.h"
#include "platform/MainLoop.h"

#include <map>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// Global hot keys as key grabs on the root window. Each combination is grabbed once for every
// combination of Caps Lock, Num Lock and Scroll Lock, so those locks do not hide it; which
// modifier bits Num Lock and Scroll Lock are comes from the keymap, and the grabs follow when it
// changes. A combination another client holds comes back with a negative status, as the
// shortcut component expects.
class X11HotkeyService final : public HotkeyService {
public:
    // Carbon-style statuses: the key does not exist here; another program holds the combination.

    X11HotkeyService(xcb_connection_t* connection, xcb_window_t root, MainLoop& loop);
    ~X11HotkeyService() override;

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                          std::function<void()> onKeyDown) override;
    // Feed every event of the connection here.
    void handleEvent(const xcb_generic_event_t* event);

    // Reads the lock modifiers again and grabs anew when they moved; called on a MappingNotify
    // and when XKB reports a new keymap.
    void refreshModifierMapping();

    // The X modifier mask for Carbon modifier bits.
    static std::uint16_t xModifiers(std::uint32_t carbonModifiers);
    // The lock bits each combination is grabbed with: every subset of Caps Lock and the given
    // Num Lock and Scroll Lock bits (0 when a lock has no modifier).
    static std::vector<std::uint16_t> lockVariants(std::uint16_t numLock, std::uint16_t scrollLock);
    const std::vector<std::uint16_t>& lockMasks() const { return lockMasks_; }

private:
    struct Grab;
    class GrabToken;

    void ungrab(xcb_keycode_t key, std::uint16_t modifiers);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    MainLoop& loop_;
    // By X key code and modifier mask; several registrations may share one grab.
    std::map<std::pair<xcb_keycode_t, std::uint16_t>, std::shared_ptr<Grab>> grabs_;
    std::vector<std::uint16_t> lockMasks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
