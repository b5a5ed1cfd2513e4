#pragma once

#include "base/Geometry.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace lumenveil {

namespace dragphase {
// The button went down inside the followed window; anchor is its frame at that moment.
struct Armed {
    std::uint32_t windowID = 0;
    Rect anchor;
    bool operator==(const Armed&) const = default;
};
// The window has left its anchor.
struct Dragging {
    std::uint32_t windowID = 0;
    Rect anchor;
    bool operator==(const Dragging&) const = default;
};
// The button was released after a drag; following goes on until the frame holds still.
struct Settling {
    std::uint32_t windowID = 0;
    Rect anchor;
    Rect lastFrame;
    // Uptime when lastFrame was first seen.
    double stableSince = 0;
    bool operator==(const Settling&) const = default;
};
struct Idle {
    bool operator==(const Idle&) const = default;
};
} // namespace dragphase

// Frames are window-list rectangles (top-left origin, y downward).
using WindowDragFollowPhase =
    std::variant<dragphase::Armed, dragphase::Dragging, dragphase::Settling, dragphase::Idle>;

// The followed window's number, or nothing while idle.
std::optional<std::uint32_t> followedWindowID(const WindowDragFollowPhase& phase);
// The anchor of any phase but idle.
std::optional<Rect> dragAnchor(const WindowDragFollowPhase& phase);
bool isIdle(const WindowDragFollowPhase& phase);

// Within half a point in origin and size (sizes as absolute values). A difference that is not
// a number counts as close, so a bad reading never starts or prolongs a drag.
bool framesAreClose(const Rect& a, const Rect& b);

// How long a released window must hold still before following stops.
inline constexpr double kSettleTime = 0.1;

struct WindowDragFollowStateMachine {
    WindowDragFollowPhase phase = dragphase::Idle{};

    // One step with a fresh reading of a window: arms into dragging once the window leaves its
    // anchor, and ends settling once the frame has held still for the settle time.
    void observe(std::uint32_t windowID, const Rect& frame, double uptime);
};

} // namespace lumenveil
