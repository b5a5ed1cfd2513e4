#pragma once

#include "base/Easing.h"
#include "platform/MainLoop.h"
#include "platform/PanelFactory.h"

#include <cstdint>
#include <optional>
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
    // Ordered above a window (its number) rather than in front of its level.
    std::optional<std::uint32_t> above;
    std::uint64_t serial = 0;
    // Fades.
    AlphaFade fade;
    std::uint32_t shownOpacity = 0;
    bool opacityKnown = false;
    // The last restack placed it; cleared when anything may have moved it.
    bool stacked = false;
};

} // namespace lumenveil
