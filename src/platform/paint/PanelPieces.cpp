#include "platform/paint/PanelPieces.h"

#include <algorithm>
#include <tuple>

namespace lumenveil::panelpaint {
namespace {

// Rows of one extent shorter than this (in grains) may be the steps of a curve; a taller band
// of rows is straight.
constexpr int kCurveStep = 8;
// A curve's piece is at most this long and this wide (in grains): the corner of the largest
// rounding, and no long strip of a painted buffer.
constexpr int kLongestCurve = 128;
// A rectangle smaller than this (in square grains) is painted with the curve beside it rather
// than being a piece of its own.
constexpr int kSmallestRectangle = 64;

int floorTo(int v, int grain) {
    const int q = v / grain;
    return (v % grain != 0 && v < 0 ? q - 1 : q) * grain;
}
int ceilTo(int v, int grain) {
    return -floorTo(-v, grain);
}

bool isEmpty(const PixelBox& b) {
    return b.x1 >= b.x2 || b.y1 >= b.y2;
}
long long area(const PixelBox& b) {
    return isEmpty(b) ? 0 : static_cast<long long>(b.x2 - b.x1) * (b.y2 - b.y1);
}
PixelBox inward(const PixelBox& b, int grain) {
    return PixelBox{ceilTo(b.x1, grain), ceilTo(b.y1, grain), floorTo(b.x2, grain),
                    floorTo(b.y2, grain)};
}
PixelBox outward(const PixelBox& b, int grain) {
    return PixelBox{floorTo(b.x1, grain), floorTo(b.y1, grain), ceilTo(b.x2, grain),
                    ceilTo(b.y2, grain)};
}
Region regionOf(const PixelBox& b) {
    return Region::fromRect(Rect{static_cast<double>(b.x1), static_cast<double>(b.y1),
                                 static_cast<double>(b.x2 - b.x1),
                                 static_cast<double>(b.y2 - b.y1)});
}

// The region's rows of one extent, top to bottom, as pixman keeps them.
struct Band {
    int y1 = 0;
    int y2 = 0;
    std::vector<std::pair<int, int>> spans;
};
std::vector<Band> bandsOf(const Region& region) {
    std::vector<Band> bands;
    for (const PixelBox& box : region.boxes()) {
        if (bands.empty() || bands.back().y1 != box.y1) {
            bands.push_back(Band{box.y1, box.y2, {}});
        }
        bands.back().spans.emplace_back(box.x1, box.x2);
    }
    return bands;
}

// Consecutive bands whose spans overlap one another, one column per span: what all its rows
// share is a rectangle, and what only some share lies beside it, on either side.
struct Column {
    int minX1, maxX1, minX2, maxX2;
};
struct Run {
    int y1 = 0;
    int y2 = 0;
    bool curved = false;
    std::vector<Column> columns;
};

bool joins(const Run& run, const Band& band, int grain) {
    if (!run.curved || band.y2 - band.y1 >= kCurveStep * grain || run.y2 != band.y1 ||
        run.columns.size() != band.spans.size() || band.y2 - run.y1 > kLongestCurve * grain) {
        return false;
    }
    for (std::size_t i = 0; i < band.spans.size(); ++i) {
        const Column& c = run.columns[i];
        const auto [x1, x2] = band.spans[i];
        const int minX1 = std::min(c.minX1, x1);
        const int maxX1 = std::max(c.maxX1, x1);
        const int minX2 = std::min(c.minX2, x2);
        const int maxX2 = std::max(c.maxX2, x2);
        if (maxX1 >= minX2 || maxX1 - minX1 > kLongestCurve * grain ||
            maxX2 - minX2 > kLongestCurve * grain) {
            return false;
        }
    }
    return true;
}

std::vector<Run> runsOf(const std::vector<Band>& bands, int grain) {
    std::vector<Run> runs;
    for (const Band& band : bands) {
        if (!runs.empty() && joins(runs.back(), band, grain)) {
            Run& run = runs.back();
            run.y2 = band.y2;
            for (std::size_t i = 0; i < band.spans.size(); ++i) {
                Column& c = run.columns[i];
                const auto [x1, x2] = band.spans[i];
                c = Column{std::min(c.minX1, x1), std::max(c.maxX1, x1), std::min(c.minX2, x2),
                           std::max(c.maxX2, x2)};
            }
            continue;
        }
        Run run{band.y1, band.y2, band.y2 - band.y1 < kCurveStep * grain, {}};
        for (const auto& [x1, x2] : band.spans) {
            run.columns.push_back(Column{x1, x1, x2, x2});
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// Joins rectangles that continue one another, down and then across.
std::vector<PixelBox> joined(std::vector<PixelBox> boxes) {
    auto merge = [&boxes](auto order, auto continues) {
        std::sort(boxes.begin(), boxes.end(), order);
        std::vector<PixelBox> result;
        for (const PixelBox& box : boxes) {
            if (!result.empty() && continues(result.back(), box)) {
                result.back().x2 = std::max(result.back().x2, box.x2);
                result.back().y2 = std::max(result.back().y2, box.y2);
            } else {
                result.push_back(box);
            }
        }
        boxes = std::move(result);
    };
    merge([](const PixelBox& a,
             const PixelBox& b) { return std::tie(a.x1, a.x2, a.y1) < std::tie(b.x1, b.x2, b.y1); },
          [](const PixelBox& a, const PixelBox& b) {
              return a.x1 == b.x1 && a.x2 == b.x2 && a.y2 == b.y1;
          });
    merge([](const PixelBox& a,
             const PixelBox& b) { return std::tie(a.y1, a.y2, a.x1) < std::tie(b.y1, b.y2, b.x1); },
          [](const PixelBox& a, const PixelBox& b) {
              return a.y1 == b.y1 && a.y2 == b.y2 && a.x2 == b.x1;
          });
    return boxes;
}

// Where a run's column is whole: the part all its rows share, narrowed to the straight band
// above or below it when one continues it, so that the two make one rectangle.
std::pair<int, int> coreOf(const std::vector<Run>& runs, std::size_t r, std::size_t column) {
    const Column& c = runs[r].columns[column];
    int x1 = c.maxX1;
    int x2 = c.minX2;
    if (!runs[r].curved) {
        return {x1, x2};
    }
    for (const std::size_t n : {r - 1, r + 1}) {
        if (n >= runs.size() || runs[n].curved ||
            runs[n].columns.size() != runs[r].columns.size() ||
            (n < r ? runs[n].y2 != runs[r].y1 : runs[n].y1 != runs[r].y2)) {
            continue;
        }
        const Column& straight = runs[n].columns[column];
        if (std::max(x1, straight.minX1) < std::min(x2, straight.maxX2)) {
            x1 = std::max(x1, straight.minX1);
            x2 = std::min(x2, straight.maxX2);
        }
    }
    return {x1, x2};
}

} // namespace

PanelPieces splitIntoPieces(const Region& region, int grain) {
    grain = std::max(grain, 1);
    PanelPieces pieces;
    std::vector<PixelBox> rectangles;
    // Where the painted pieces go, most likely first: beside each run's rectangles.
    std::vector<PixelBox> curves;
    const std::vector<Run> runs = runsOf(bandsOf(region), grain);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        for (std::size_t i = 0; i < run.columns.size(); ++i) {
            const Column& c = run.columns[i];
            const auto [x1, x2] = coreOf(runs, r, i);
            const PixelBox core = inward(PixelBox{x1, run.y1, x2, run.y2}, grain);
            if (area(core) < static_cast<long long>(kSmallestRectangle) * grain * grain) {
                curves.push_back(PixelBox{c.minX1, run.y1, c.maxX2, run.y2});
                continue;
            }
            rectangles.push_back(core);
            curves.push_back(PixelBox{c.minX1, run.y1, x1, run.y2});
            curves.push_back(PixelBox{x2, run.y1, c.maxX2, run.y2});
        }
    }
    pieces.rectangles = joined(std::move(rectangles));
    Region rest = region;
    for (const PixelBox& box : pieces.rectangles) {
        rest -= regionOf(box);
    }
    // Then whatever the grain left beside the rectangles.
    for (const PixelBox& box : rest.boxes()) {
        curves.push_back(box);
    }
    Region taken;
    for (const PixelBox& curve : curves) {
        if (isEmpty(curve)) {
            continue;
        }
        const Region near = (rest & regionOf(outward(curve, grain))) - taken;
        if (near.isEmpty()) {
            continue;
        }
        // Its buffer takes whole grains: whatever else lies in them is this piece's too.
        const PixelBox box = outward(near.extents(), grain);
        Region pixels = (rest & regionOf(box)) - taken;
        taken |= regionOf(box);
        pieces.painted.push_back(PanelPieces::Painted{box, std::move(pixels)});
    }
    return pieces;
}

} // namespace lumenveil::panelpaint
