/*
 * Computes the geometry of the decoration around the active window and owns the two panels that
 * show it, a border and a shadow. The free functions only calculate; their results are what the
 * update methods take as stroke and shadow. Each panel is created once, in its constructor, and an
 * update then sets level, frame, stacking and content in that order. The stored frame stays empty
 * until the first update.
 */
#include "overlay/ActiveWindowPanels.h"

#include "overlay/SharpWindows.h"
#include "overlay/SurfacePanels.h"
#include "platform/WindowServer.h"

#include <algorithm>
#include <cmath>

namespace lumenveil {
namespace {

double snap(double value, double scale) {
    return std::round(value * scale) / scale;
}

// Keeps a radius between 0 and half the shorter side: a 100 by 20 rectangle asked for 16 gets 10.
double cappedRadius(const Rect& r, double radius) {
    return std::min(std::min(r.width, r.height) * 0.5, std::max(radius, 0.0));
}

} // namespace

Rect pixelAlign(const Rect& rect, double scale) {
    const double width = std::abs(rect.width);
    const double height = std::abs(rect.height);
    // Written as a negation so that a NaN scale skips the snapping too. At scale 2, an x of 10.3
    // becomes round(20.6) / 2 = 10.5.
    if (!(scale > 0)) {
        return Rect{rect.x, rect.y, width, height};
    }
    return Rect{snap(rect.x, scale), snap(rect.y, scale), snap(width, scale), snap(height, scale)};
}

double decorCornerRadius(double setting, double windowHeight, int systemMajorVersion,
                         std::optional<double> platformRadius) {
    return setting > 0 ? setting
                       : systemCornerRadius(windowHeight, systemMajorVersion, platformRadius);
}

BorderStroke borderStroke(const Rect& bounds, double lineWidth, double cornerRadius,
                          const Color& color) {
    const Rect path = bounds.outset(-lineWidth / 2);
    return BorderStroke{path, cappedRadius(path, cornerRadius - lineWidth / 2), color, lineWidth};
}

LiftGeometry liftGeometry(const Rect& activeWindow) {
    const Rect outer = activeWindow.outset(kLiftMargin);
    return LiftGeometry{outer,
                        Rect{activeWindow.minX() - outer.minX(), activeWindow.minY() - outer.minY(),
                             activeWindow.width, activeWindow.height}};
}

LiftShadow liftShadow(const Rect& inner, double cornerRadius) {
    LiftShadow shadow;
    shadow.inner = inner;
    shadow.cornerRadius = cappedRadius(inner, cornerRadius);
    // Placed relative to the inner rectangle's own corner, not the panel's. The radius shrinks
    // with the inset, 12 to 11.5, to keep both curves parallel.
    shadow.outline = Rect{0, 0, inner.width, inner.height}.outset(-0.5);
    shadow.outlineCornerRadius = cappedRadius(shadow.outline, std::max(cornerRadius - 0.5, 0.0));
    return shadow;
}

ActiveWindowBorderWindow::ActiveWindowBorderWindow(PanelFactory& factory)
    : panel_(factory.createPanel(PanelKind::border, Rect{}, 1.0)) {
    panel_->setLevel(windowlevel::normal);
}

void ActiveWindowBorderWindow::update(const Rect& frame, double scale, bool display,
                                      const BorderStroke& stroke, std::uint32_t activeWindowID) {
    panel_->setLevel(windowlevel::normal);
    panel_->setFrame(frame, scale, display);
    frame_ = frame;
    // Directly above the active window, so windows in front of it still cover the border.
    panel_->orderAbove(activeWindowID);
    PanelContent content;
    content.border = stroke;
    content.contentsScale = scale;
    panel_->setContent(content);
}

BlurActiveWindowLiftWindow::BlurActiveWindowLiftWindow(PanelFactory& factory)
    : panel_(factory.createPanel(PanelKind::lift, Rect{}, 1.0)) {
    panel_->setLevel(panellevel::overlay());
    panel_->setAlpha(1.0);
}

void BlurActiveWindowLiftWindow::update(const Rect& frame, double scale, bool display,
                                        const LiftShadow& shadow,
                                        std::optional<std::uint32_t> aboveWindow) {
    panel_->setLevel(panellevel::overlay());
    panel_->setFrame(frame, scale, display);
    frame_ = frame;
    // With no window to sit on, the panel goes in front instead.
    if (aboveWindow) {
        panel_->orderAbove(*aboveWindow);
    } else {
        panel_->orderFront();
    }
    PanelContent content;
    content.lift = shadow;
    content.contentsScale = scale;
    panel_->setContent(content);
}

} // namespace lumenveil
