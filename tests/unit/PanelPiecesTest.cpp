#include "platform/paint/PanelPieces.h"

#include <gtest/gtest.h>
#include <string>

namespace lumenveil::panelpaint {
namespace {

Region box(double x, double y, double w, double h, double radius = 0) {
    return Region::roundedRect(Rect{x, y, w, h}, radius);
}

struct Case {
    std::string name;
    Region region;
    int grain;
    // At most this many rectangles and painted pieces.
    std::size_t rectangles;
    std::size_t painted;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class PanelPiecesCases : public ::testing::TestWithParam<Case> {};

// Every pixel of the region lies in exactly one piece, each piece in whole grains; a handful of
// pieces do it, and the painted ones hold a sliver of the pixels.
TEST_P(PanelPiecesCases, ThePiecesCoverTheRegionOnceInWholeGrains) {
    const Case& c = GetParam();
    const PanelPieces pieces = splitIntoPieces(c.region, c.grain);
    Region covered;
    long long area = 0;
    long long paintedArea = 0;
    const auto aligned = [&](const PixelBox& b) {
        return b.x1 % c.grain == 0 && b.y1 % c.grain == 0 && b.x2 % c.grain == 0 &&
               b.y2 % c.grain == 0 && b.x1 < b.x2 && b.y1 < b.y2;
    };
    for (const PixelBox& r : pieces.rectangles) {
        EXPECT_TRUE(aligned(r)) << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
        const Region piece = box(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
        EXPECT_EQ((piece - c.region).area(), 0) << "a rectangle outside the region";
        covered |= piece;
        area += piece.area();
    }
    for (const auto& p : pieces.painted) {
        EXPECT_TRUE(aligned(p.box));
        EXPECT_EQ(
            (p.pixels - box(p.box.x1, p.box.y1, p.box.x2 - p.box.x1, p.box.y2 - p.box.y1)).area(),
            0)
            << "painted pixels outside their buffer";
        covered |= p.pixels;
        area += p.pixels.area();
        paintedArea += (p.box.x2 - p.box.x1) * static_cast<long long>(p.box.y2 - p.box.y1);
    }
    EXPECT_TRUE(covered == c.region)
        << "missing " << (c.region - covered).area() << ", extra " << (covered - c.region).area();
    EXPECT_EQ(area, c.region.area()) << "pieces overlap";
    EXPECT_LE(pieces.rectangles.size(), c.rectangles);
    EXPECT_LE(pieces.painted.size(), c.painted);
    EXPECT_LE(paintedArea * 20, std::max(c.region.area(), 400LL * c.grain * c.grain))
        << "painted buffers hold " << paintedArea << " of " << c.region.area() << " pixels";
}

const Region kDisplay = box(0, 0, 1280, 800);
const Region kRetina = box(0, 0, 2560, 1600);

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelPiecesCases,
    ::testing::Values(
        Case{"EmptyRegion", Region(), 1, 0, 0}, Case{"WholeDisplay", kDisplay, 1, 1, 0},
        Case{"SquareHole", kDisplay - box(100, 100, 400, 300), 1, 4, 0},
        Case{"RoundedHole", kDisplay - box(100, 100, 400, 300, 10), 1, 4, 4},
        Case{"RoundedHoleOnADoubleScaleDisplay", kRetina - box(200, 200, 800, 600, 20), 2, 4, 4},
        Case{"HoleAtOddPixelsOnADoubleScaleDisplay", kRetina - box(201, 199, 801, 603, 20), 2, 6,
             8},
        Case{"TwoTiledWindows", kDisplay - box(20, 20, 610, 760, 10) - box(650, 20, 610, 760, 10),
             1, 5, 8},
        Case{"HolesAtDifferentHeights",
             kDisplay - box(20, 20, 400, 300, 10) - box(500, 25, 300, 500, 16), 1, 8, 10},
        Case{"Ring", box(100, 100, 400, 300, 12) - box(104, 104, 392, 292, 8), 1, 4, 8},
        Case{"SquareRing", box(100, 100, 400, 300) - box(106, 106, 388, 288), 1, 4, 0},
        Case{"LiftShape", box(0, 0, 880, 680) - box(41, 41, 798, 598, 9), 1, 4, 4}),
    [](const auto& c) { return c.param.name; });

// A hole moved by whole grains gives the same painted pieces, moved: their buffers can stay.
TEST(PanelPieces, AMovedHoleKeepsItsPaintedPieces) {
    for (const int grain : {1, 2}) {
        const Region display = box(0, 0, 1280.0 * grain, 800.0 * grain);
        const auto split = [&](int dx, int dy) {
            return splitIntoPieces(display - box(100.0 * grain + dx, 100.0 * grain + dy,
                                                 400.0 * grain, 300.0 * grain, 10.0 * grain),
                                   grain);
        };
        const PanelPieces before = split(0, 0);
        const int dx = 6 * grain;
        const int dy = 4 * grain;
        const PanelPieces after = split(dx, dy);
        ASSERT_EQ(before.painted.size(), after.painted.size()) << grain;
        for (std::size_t i = 0; i < before.painted.size(); ++i) {
            const PixelBox& a = before.painted[i].box;
            const PixelBox& b = after.painted[i].box;
            EXPECT_EQ((PixelBox{a.x1 + dx, a.y1 + dy, a.x2 + dx, a.y2 + dy}), b) << grain;
            EXPECT_EQ(before.painted[i].pixels.area(), after.painted[i].pixels.area()) << grain;
        }
    }
}

} // namespace
} // namespace lumenveil::panelpaint
