#pragma once

#include "base/Geometry.h"
#include "platform/wayland/common/WaylandDisplay.h"

namespace lumenveil {

// How GNOME Shell's stage relates to one monitor. Mutter lays the monitors out in one of two
// ways: in device pixels, the Shell then drawing its own things `scale` times larger, so that a
// point of ours is `scale` stage units (its default); or, with scaled framebuffers, in logical
// pixels, a stage unit then being a point and `scale` device pixels (a scale that may be
// fractional, where the output's own scale is rounded up).
struct ShellStageScale {
    double unitsPerPoint = 1;
    double pixelsPerUnit = 1;

    double pixelsPerPoint() const { return unitsPerPoint * pixelsPerUnit; }
    bool operator==(const ShellStageScale&) const = default;
};

// Told apart by the output's mode against its size in the layout (which is the stage).
ShellStageScale shellStageScale(const WaylandOutput& output);

// A rectangle placed on a monitor in points (as the core places the strength display: centred,
// at a distance from the bottom), in stage units: grown by the units per point about the middle
// of the monitor's bottom edge, so that it keeps its place. Both in stage coordinates.
Rect onMonitorInStageUnits(const Rect& rect, const Rect& monitor, double unitsPerPoint);

} // namespace lumenveil
