#include "base/Easing.h"

#include <algorithm>
#include <cmath>

namespace lumenveil {
namespace {

// One coordinate of the Bézier with end points 0 and 1 and control values a and b.
double bezier(double s, double a, double b) {
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

} // namespace

double easeInEaseOut(double t) {
    if (!(t > 0)) {
        return 0;
    }
    if (t >= 1) {
        return 1;
    }
    // x(s) is monotonic, so bisection finds the curve parameter for time t.
    double low = 0;
    double high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        if (bezier(mid, 0.42, 0.58) < t) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return bezier((low + high) / 2, 0.0, 1.0);
}

double AlphaFade::alphaAt(double now) const {
    if (duration <= 0) {
        return to;
    }
    return from + (to - from) * easeInEaseOut((now - start) / duration);
}

} // namespace lumenveil
