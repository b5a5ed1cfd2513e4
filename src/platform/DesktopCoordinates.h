#pragma once

#include "base/Geometry.h"

namespace lumenveil {

// The one conversion between the desktop's own coordinates (the X root window's, or a Wayland
// compositor's layout: origin top-left, y down) and the two systems of the core, both placed
// by the primary monitor P: the window list's (origin at P's top-left, y down) and the
// screens' (origin at P's bottom-left, y up). The pointer converts like a screen point.
struct DesktopCoordinates {
    // P in desktop coordinates; empty without monitors, which makes desktop and window list
    // agree.
    Rect primary;

    Rect toWindowList(const Rect& root) const {
        return Rect{root.x - primary.x, root.y - primary.y, root.width, root.height};
    }
    Rect fromWindowList(const Rect& list) const {
        return Rect{list.x + primary.x, list.y + primary.y, list.width, list.height};
    }
    Rect toScreens(const Rect& root) const {
        return Rect{root.x - primary.x, primary.y + primary.height - root.y - root.height,
                    root.width, root.height};
    }
    Point toScreens(const Point& root) const {
        return Point{root.x - primary.x, primary.y + primary.height - root.y};
    }
    // The same flip carries a rectangle back.
    Rect fromScreens(const Rect& screens) const {
        return Rect{screens.x + primary.x, primary.y + primary.height - screens.y - screens.height,
                    screens.width, screens.height};
    }
};

} // namespace lumenveil
