#include "platform/wayland/gnome/ShellStageScale.h"

#include <algorithm>

namespace lumenveil {

ShellStageScale shellStageScale(const WaylandOutput& output) {
    const int scale = std::max(output.scale, 1);
    if (output.pixelWidth <= 0 || output.layout.width <= 0) {
        // No mode told: the layout taken to be logical, as every other compositor lays it out.
        return ShellStageScale{1, static_cast<double>(scale)};
    }
    const double density = output.pixelWidth / output.layout.width;
    // A hundredth above one is a scaled framebuffer (the smallest scale mutter offers is 1.25).
    if (density > 1.01) {
        return ShellStageScale{1, density};
    }
    return ShellStageScale{static_cast<double>(scale), 1};
}

Rect onMonitorInStageUnits(const Rect& rect, const Rect& monitor, double unitsPerPoint) {
    const double u = unitsPerPoint > 0 ? unitsPerPoint : 1;
    const double anchorX = monitor.x + monitor.width / 2;
    const double anchorY = monitor.y + monitor.height;
    return Rect{anchorX + (rect.x - anchorX) * u, anchorY + (rect.y - anchorY) * u, rect.width * u,
                rect.height * u};
}

} // namespace lumenveil
