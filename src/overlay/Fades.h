#pragma once

#include "platform/MainLoop.h"

namespace lumenveil {

class SurfacePanel;

// How a render brings each surface's panel to its target alpha: fade when the alpha differs
// by more than 0.01, otherwise only make sure the panel is on screen. Renders that change
// nothing (every drag step) therefore start no animation.

void applyCoverFadeRule(SurfacePanel& panel, double target, Seconds duration);
void applyBackgroundDimFadeRule(SurfacePanel& panel, double target, Seconds duration);
void applyFocusFadeRule(SurfacePanel& panel, double target, Seconds duration);
// The blur panel always aims at 1; skipAnimation shows it at once (a window drag in maximum
// refresh mode).
void applyBlurFadeRule(SurfacePanel& panel, Seconds duration, bool skipAnimation);

} // namespace lumenveil
