#pragma once

#include "base/Easing.h"
#include "platform/MainLoop.h"
#include "platform/PanelFactory.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// What the factory, its fades and a panel share; it outlives the panel while a fade-out
// completes.
struct X11PanelState {
    xcb_window_t window = XCB_WINDOW_NONE;
    PanelKind kind = PanelKind::focus;
    // The strength display: a window of its own kind that is only stacked here.
    bool external = false;
    std::int64_t level = 0;
    bool wantsVisible = false;
    bool mapped = false;
    // A window the window manager keeps at the bottom rather than one we stack ourselves.
    bool managed = false;
    // Ordered above a window (its number) rather than in front of its level.
    std::optional<std::uint32_t> above;
    std::uint64_t serial = 0;
    // Fades.
    AlphaFade fade;
    std::uint32_t shownOpacity = 0;
    bool opacityKnown = false;
    // The last restack placed it; cleared when anything may have moved it.
    bool stacked = false;
    // Where the compositor paints it over every managed window: the outlines (root pixels) of
    // the windows above the one it lies over, cut out of its shape, and the panel's reshaping.
    std::vector<xcb_rectangle_t> covers;
    std::function<void()> coversChanged;
    // Another client destroyed the window: the panel makes it again.
    std::function<void()> destroyedByOthers;
    // The compositor follows the window's property changes: it has taken the window in.
    bool followed = false;
    std::function<void()> takenIn;
};

} // namespace lumenveil
