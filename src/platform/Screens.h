#pragma once

#include "base/Geometry.h"
#include "base/Registration.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace lumenveil {

// One display. Frames are in points, origin at the bottom-left corner of the primary display,
// y growing upward.
struct ScreenInfo {
    Rect frame;
    // The frame without panels and docks.
    Rect visibleFrame;
    // 0 when the display has no number.
    std::uint32_t displayID = 0;
    double backingScale = 1.0;
    bool operator==(const ScreenInfo&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // Every display, in the platform's order.
    virtual std::vector<ScreenInfo> screens() = 0;
    // The display with the keyboard focus, if any.
    virtual std::optional<ScreenInfo> mainScreen() = 0;
    // The handler runs on the main loop when displays are added, removed or rearranged.
    virtual Registration observeChanges(std::function<void()> handler) = 0;
};

// The mouse pointer, in the screens' coordinates.
class Pointer {
public:
    virtual ~Pointer() = default;
    virtual Point location() = 0;
};

// The height of the primary display (the one at the origin, else the first), which converts
// between the window list's top-left coordinates and the screens' bottom-left ones; 0 without
// displays.
inline double primaryDisplayHeight(std::span<const ScreenInfo> screens) {
    for (const auto& screen : screens) {
        if (screen.frame.x == 0 && screen.frame.y == 0) {
            return screen.frame.height;
        }
    }
    return screens.empty() ? 0.0 : screens.front().frame.height;
}

// A window-list rectangle in the screens' coordinates.
inline Rect toScreenRect(const Rect& r, double primaryHeight) {
    return Rect{r.x, primaryHeight - r.y - r.height, r.width, r.height};
}

} // namespace lumenveil
