#pragma once

#include "base/Region.h"

#include <vector>

namespace lumenveil::panelpaint {

// A panel's visible pixels as pieces a compositor can show without a buffer of the panel's
// size: whole rectangles, which a buffer of one pixel stretched over each draws when the panel
// is of one colour, and small pieces around the curves between them (a rounded hole's corners,
// a ring's), each drawn into a buffer of its own size. The pieces never share a pixel, so
// translucent ones never add up.
struct PanelPieces {
    // Each a whole part of the region.
    std::vector<PixelBox> rectangles;
    struct Painted {
        // Where its buffer lies.
        PixelBox box;
        // The pixels it shows (all within the box).
        Region pixels;
    };
    std::vector<Painted> painted;
};

// Splits the region into pieces whose places and sizes are whole multiples of `grain` pixels
// (a compositor places a piece in its logical pixels, `grain` buffer pixels each). A hole moved
// by a multiple of the grain gives the same painted pieces, moved.
PanelPieces splitIntoPieces(const Region& region, int grain);

} // namespace lumenveil::panelpaint
