/*
 * Shows the strength in a small panel on the screen under the pointer and takes it away after a
 * delay. Each show updates the text and position of one reused panel, then stores a new timer
 * registration. The timer posts the hide to the main loop, holding the object only weakly.
 */
#include "controls/StrengthHUD.h"

#include "platform/Screens.h"

#include <algorithm>
#include <cmath>

namespace lumenveil {
namespace {

// The platform's point-in-rectangle test: left and bottom edges inside, right and top outside.
bool pointInRect(Point p, const Rect& r) {
    const Rect s = r.standardized();
    return p.x >= s.x && p.x < s.x + s.width && p.y >= s.y && p.y < s.y + s.height;
}

} // namespace

std::string strengthText(double strength) {
    // Zero, negatives and NaN all fail the comparison and give 0; 0.456 gives 46 and 1.7 is cut to
    // 100.
    const long percent = strength > 0 ? std::lround(std::min(strength, 1.0) * 100) : 0;
    return "Dimming " + std::to_string(percent) + "%";
}

std::shared_ptr<StrengthHUD> StrengthHUD::create(Services services) {
    // The constructor is private, which rules out make_shared; show() needs shared ownership for
    // weak_from_this().
    return std::shared_ptr<StrengthHUD>(new StrengthHUD(services));
}

void StrengthHUD::show(double strength) {
    if (!panel_) {
        panel_ = services_.panelFactory.createHudPanel();
    }
    panel_->setText(strengthText(strength));
    const Point pointer = services_.pointer.location();
    std::optional<ScreenInfo> screen;
    for (const auto& candidate : services_.screens.screens()) {
        if (pointInRect(pointer, candidate.frame)) {
            screen = candidate;
            break;
        }
    }
    if (!screen) {
        screen = services_.screens.mainScreen();
    }
    // With no screen at all the panel keeps the origin it had.
    if (screen) {
        const Rect& visible = screen->visibleFrame;
        panel_->setOrigin(Point{visible.x + visible.width / 2 - HudPanel::kWidth / 2,
                                visible.minY() + kBottomOffset});
    }
    panel_->orderFront();
    timer_ = services_.mainLoop.schedule(kVisibleTime, 0, false, [this, weak = weak_from_this()] {
        // This test must come before services_ is read through the plain this pointer.
        if (weak.expired()) {
            return;
        }
        services_.mainLoop.post([weak] {
            if (auto self = weak.lock()) {
                self->hide();
            }
        });
    });
}

void StrengthHUD::hide() {
    if (panel_) {
        panel_->orderOut();
    }
}

} // namespace lumenveil
