#pragma once

#include "platform/PanelFactory.h"
#include "platform/Screens.h"

#include <memory>
#include <optional>

namespace lumenveil {

// Around the lifted window, the shadow has this much room on every side.
inline constexpr double kLiftMargin = 40.0;
// Used when no screen says how many pixels a point has.
inline constexpr double kFallbackBackingScale = 2.0;

// Snaps a rectangle to device pixels (sizes made positive); a scale of 0 or less only makes
// the sizes positive.
Rect pixelAlign(const Rect& rect, double scale);

// The corner radius of the border and the lift: the setting when above 0, else the system's.
double decorCornerRadius(double setting, double windowHeight, int systemMajorVersion,
                         std::optional<double> platformRadius = std::nullopt);

// The border's stroke inside bounds of the given size: centred half a line inside the edge.
BorderStroke borderStroke(const Rect& bounds, double lineWidth, double cornerRadius,
                          const Color& color);

struct LiftGeometry {
    // Screen coordinates.
    Rect outer;
    // Panel coordinates: the window inside the lift panel.
    Rect inner;
};
LiftGeometry liftGeometry(const Rect& activeWindow);
LiftShadow liftShadow(const Rect& inner, double cornerRadius);

// The two panels that follow the active window (overlay panels of ours, like those of
// SurfacePanels.h, despite the "Window" in their names).

// The outline of the active window, directly above it. Created on first need; never fades.
class ActiveWindowBorderWindow {
public:
    explicit ActiveWindowBorderWindow(PanelFactory& factory);
    Panel& panel() { return *panel_; }
    std::optional<Rect> frame() const { return frame_; }
    void update(const Rect& frame, double scale, bool display, const BorderStroke& stroke,
                std::uint32_t activeWindowID);

private:
    std::unique_ptr<Panel> panel_;
    std::optional<Rect> frame_;
};

// The soft shadow that lifts the active window off the blurred background.
class BlurActiveWindowLiftWindow {
public:
    explicit BlurActiveWindowLiftWindow(PanelFactory& factory);
    Panel& panel() { return *panel_; }
    std::optional<Rect> frame() const { return frame_; }
    void update(const Rect& frame, double scale, bool display, const LiftShadow& shadow,
                std::optional<std::uint32_t> aboveWindow);

private:
    std::unique_ptr<Panel> panel_;
    std::optional<Rect> frame_;
};

} // namespace lumenveil
