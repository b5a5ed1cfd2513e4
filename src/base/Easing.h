#pragma once

namespace lumenveil {

// The standard ease-in-ease-out timing curve, the cubic Bézier (0.42, 0) (0.58, 1): progress
// at time fraction t, both 0...1.
double easeInEaseOut(double t);

} // namespace lumenveil
