#include "overlay/SurfacePanel.h"

#include "overlay/Fades.h"
#include "overlay/SharpWindows.h"

namespace lumenveil {

// Below this a panel shows nothing and may leave the screen.
constexpr double kInvisibleAlpha = 0.01;

SurfacePanel::SurfacePanel(std::unique_ptr<Panel> panel)
    : panel_(std::move(panel)) {}

SurfacePanel::~SurfacePanel() = default;

void SurfacePanel::fadeTo(double target, Seconds duration, bool orderOutWhenDone) {
    const auto generation = ++fadeGeneration_;
    fadeTarget_ = target;
    if (target > 0) {
        panel_->orderFront();
    }
    startAnimation(target, duration, orderOutWhenDone, generation);
}

void SurfacePanel::fadeOutRemoved(Seconds duration) {
    const auto generation = ++fadeGeneration_;
    fadeTarget_ = 0;
    startAnimation(0, duration, true, generation);
}

// The panel must already be owned by a shared_ptr, or shared_from_this throws.
void SurfacePanel::startAnimation(double target, Seconds duration, bool orderOutWhenDone,
                                  std::int64_t generation) {
    // The completion holds the panel, so a panel that has left its surface map lives until its
    // fade-out ends.
    panel_->animateAlpha(
        target, boundedFade(duration), [self = shared_from_this(), generation, orderOutWhenDone] {
            // A superseded animation completes too: fade 1 cut short by fade 2 arrives with
            // generation 1 against 2, and must not hide a panel being shown again.
            if (self->fadeGeneration_ != generation || !orderOutWhenDone) {
                return;
            }
            if (self->fadeTarget_ == 0 && self->panel_->alpha() < kInvisibleAlpha) {
                self->panel_->orderOut();
            }
        });
}

void SurfacePanel::applyContent(const PanelContent& content) {
    // Empty until the first call, so the first content goes through even if it is all defaults.
    // Images compare by pointer, so a new object with equal pixels counts as a change.
    if (content_ != content) {
        content_ = content;
        panel_->setContent(content);
    }
}

void SurfacePanel::applyMask(Region visible) {
    if (mask_ != visible) {
        // The copy comes first because the move below gives the region away.
        mask_ = visible;
        panel_->setMask(std::move(visible));
    }
}

void SurfacePanel::applyHolesAtFocus(const ScreenInfo& screen, std::vector<FocusMask> holes) {
    const Region bounds = panelBounds(screen);
    for (auto& mask : holes) {
        mask.visible = bounds - mask.visible;
    }
    if (holes != focusMasks_) {
        focusMasks_ = holes;
        panel_->setFocusMasks(std::move(holes));
    }
}

void SurfacePanel::applyFrame(const ScreenInfo& screen, bool display) {
    panel_->setFrame(screen.frame, screen.backingScale, display);
}

} // namespace lumenveil
