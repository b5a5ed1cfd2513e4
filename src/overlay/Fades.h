#pragma once

#include "platform/MainLoop.h"

namespace lumenveil {

class SurfacePanel;

// The settings file's fade duration is taken as it is, but a fade never lasts longer than this,
// and one that is not a number takes no time: a stray 1e9 must not keep Focus from showing.
inline constexpr Seconds kLongestFade = 10.0;
Seconds boundedFade(Seconds duration);

// How a render brings each surface's panel to its target alpha: fade when the alpha differs
// by more than 0.01, otherwise only make sure the panel is on screen. Renders that change
// nothing (every drag step) therefore start no animation.

void applyCoverFadeRule(SurfacePanel& panel, double target, Seconds duration);
void applyBackgroundDimFadeRule(SurfacePanel& panel, double target, Seconds duration);
void applyFocusFadeRule(SurfacePanel& panel, double target, Seconds duration);
// Focus mode's tint resting after a switch (the brief dim) fades out once: a render during that
// fade (a window moved) does not start it over. The panel stays on screen at nothing, its holes
// kept up to date, so the next switch only fades it in: picom shows a panel mapped again with
// the shape it had when it was unmapped, not the one given meanwhile.
void applyRestingFadeRule(SurfacePanel& panel, Seconds duration);
// The blur panel always aims at 1; skipAnimation shows it at once (a window drag in maximum
// refresh mode).
void applyBlurFadeRule(SurfacePanel& panel, Seconds duration, bool skipAnimation);

} // namespace lumenveil
