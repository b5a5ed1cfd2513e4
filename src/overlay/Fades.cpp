#include "overlay/Fades.h"

#include "overlay/SurfacePanel.h"

#include <algorithm>
#include <cmath>

namespace lumenveil {

// NaN fails the comparison and gives 0, as negatives do; 25 gives 10.
Seconds boundedFade(Seconds duration) {
    return duration > 0 ? std::min(duration, kLongestFade) : 0.0;
}
namespace {

constexpr double kAlphaTolerance = 0.01;

bool differs(double a, double b) {
    return std::abs(a - b) > kAlphaTolerance;
}

} // namespace

void applyCoverFadeRule(SurfacePanel& panel, double target, Seconds duration) {
    const double a = panel.panel().alpha();
    // A panel this close to 0 fades even when the target is 0 too, after alpha is set to exactly
    // 0.
    if (a < kAlphaTolerance) {
        panel.panel().setAlpha(0);
        panel.fadeTo(target, duration, target == 0);
    } else if (differs(a, target)) {
        panel.fadeTo(target, duration, target == 0);
    } else if (!panel.panel().isVisible()) {
        panel.panel().orderFront();
    }
}

void applyBackgroundDimFadeRule(SurfacePanel& panel, double target, Seconds duration) {
    const double a = panel.panel().alpha();
    if (differs(a, target)) {
        panel.fadeTo(target, duration, target == 0);
    } else if (panel.panel().isVisible()) {
        return;
    } else if (target > 0) {
        panel.fadeTo(target, duration, false);
    }
}

void applyFocusFadeRule(SurfacePanel& panel, double target, Seconds duration) {
    const double a = panel.panel().alpha();
    if (a < kAlphaTolerance && target > 0) {
        panel.panel().setAlpha(0);
        panel.fadeTo(target, duration, false);
    } else if (differs(a, target) || differs(panel.fadeTarget(), target)) {
        // A fade just begun is still at its start: the brief dim's fade-out, a moment old when
        // the next switch comes, would otherwise run on and leave the new window's tint out.
        panel.fadeTo(target, duration, target == 0);
    } else if (!panel.panel().isVisible()) {
        panel.panel().orderFront();
    }
}

void applyRestingFadeRule(SurfacePanel& panel, Seconds duration) {
    if (panel.fadeTarget() != 0) {
        panel.fadeTo(0, duration, false);
    }
}

void applyBlurFadeRule(SurfacePanel& panel, Seconds duration, bool skipAnimation) {
    if (skipAnimation) {
        panel.panel().setAlpha(1);
        if (!panel.panel().isVisible()) {
            panel.panel().orderFront();
        }
        return;
    }
    const double a = panel.panel().alpha();
    if (a < kAlphaTolerance) {
        panel.panel().setAlpha(0);
        panel.fadeTo(1, duration, false);
    } else if (differs(a, 1)) {
        panel.fadeTo(1, duration, false);
    } else if (!panel.panel().isVisible()) {
        panel.panel().orderFront();
    }
}

} // namespace lumenveil
