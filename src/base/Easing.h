#pragma once

namespace lumenveil {

// The standard ease-in-ease-out timing curve, the cubic Bézier (0.42, 0) (0.58, 1): progress
// at time fraction t, both 0...1.
double easeInEaseOut(double t);

// A panel's alpha animation along that curve, in seconds of the main loop's clock.
struct AlphaFade {
    double from = 0;
    double to = 0;
    double start = 0;
    double duration = 0;

    // An alpha set at once.
    static AlphaFade fixed(double alpha) { return AlphaFade{alpha, alpha, 0, 0}; }
    // The target once the time is up (or at once without a duration).
    double alphaAt(double now) const;
    bool runningAt(double now) const { return duration > 0 && now < start + duration; }
};

} // namespace lumenveil
