#include "base/Region.h"

#include <algorithm>
#include <cmath>

namespace lumenveil {
namespace {

// Far beyond any display, and far inside pixman's 32-bit coordinates.
constexpr double kCoordinateLimit = 1 << 28;

double clampedEdge(double edge) {
    return std::isnan(edge) ? 0.0 : std::clamp(edge, -kCoordinateLimit, kCoordinateLimit);
}

// A pixel whose centre lies exactly on an edge belongs to the shape on every side alike, so a
// half-pixel inset of a whole-pixel frame keeps its last column and row as well as its first.
// The first pixel whose centre is at or past the leading edge:
int pixelStart(double edge) {
    return static_cast<int>(std::ceil(clampedEdge(edge) - 0.5));
}
// One past the last pixel whose centre is at or before the trailing edge:
int pixelEnd(double edge) {
    return static_cast<int>(std::floor(clampedEdge(edge) + 0.5));
}

} // namespace

Region::Region() {
    pixman_region32_init(&region_);
}

Region::Region(const Region& other) {
    pixman_region32_init(&region_);
    pixman_region32_copy(&region_, &other.region_);
}

Region::Region(Region&& other) noexcept {
    pixman_region32_init(&region_);
    std::swap(region_, other.region_);
}

Region& Region::operator=(const Region& other) {
    if (this != &other) {
        pixman_region32_copy(&region_, &other.region_);
    }
    return *this;
}

Region& Region::operator=(Region&& other) noexcept {
    std::swap(region_, other.region_);
    return *this;
}

Region::~Region() {
    pixman_region32_fini(&region_);
}

Region Region::fromRect(const Rect& pixels) {
    return roundedRect(pixels, 0);
}

Region Region::roundedRect(const Rect& pixels, double radius) {
    Region result;
    const Rect r = pixels.standardized();
    const int top = pixelStart(r.y);
    const int bottom = pixelEnd(r.y + r.height);
    const int left = pixelStart(r.x);
    const int right = pixelEnd(r.x + r.width);
    if (!(r.width > 0) || !(r.height > 0) || top >= bottom || left >= right) {
        return result;
    }
    radius = std::clamp(std::isnan(radius) ? 0.0 : radius, 0.0, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        pixman_region32_fini(&result.region_);
        pixman_region32_init_rect(&result.region_, left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top));
        return result;
    }

    // One box per run of rows with the same horizontal extent: the corner rows differ, the
    // straight middle is a single box.
    std::vector<pixman_box32_t> boxes;
    const double upperCentre = r.y + radius;
    const double lowerCentre = r.y + r.height - radius;
    for (int row = top; row < bottom; ++row) {
        const double centre = row + 0.5;
        double dy = 0;
        if (centre < upperCentre) {
            dy = upperCentre - centre;
        } else if (centre > lowerCentre) {
            dy = centre - lowerCentre;
        }
        const double inset = radius - std::sqrt(std::max(0.0, radius * radius - dy * dy));
        const int x1 = pixelStart(r.x + inset);
        const int x2 = pixelEnd(r.x + r.width - inset);
        if (x1 >= x2) {
            continue;
        }
        if (!boxes.empty() && boxes.back().y2 == row && boxes.back().x1 == x1 &&
            boxes.back().x2 == x2) {
            boxes.back().y2 = row + 1;
        } else {
            boxes.push_back(pixman_box32_t{x1, row, x2, row + 1});
        }
    }
    if (!boxes.empty()) {
        pixman_region32_fini(&result.region_);
        pixman_region32_init_rects(&result.region_, boxes.data(), static_cast<int>(boxes.size()));
    }
    return result;
}

Region& Region::operator|=(const Region& other) {
    pixman_region32_union(&region_, &region_, &other.region_);
    return *this;
}

Region& Region::operator-=(const Region& other) {
    pixman_region32_subtract(&region_, &region_, &other.region_);
    return *this;
}

Region& Region::operator&=(const Region& other) {
    pixman_region32_intersect(&region_, &region_, &other.region_);
    return *this;
}

Region Region::translated(int dx, int dy) const {
    Region result(*this);
    pixman_region32_translate(&result.region_, dx, dy);
    return result;
}

bool Region::isEmpty() const {
    return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&region_));
}

bool Region::contains(int x, int y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&region_), x, y,
                                          nullptr) != 0;
}

PixelBox Region::extents() const {
    const auto* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&region_));
    return PixelBox{e->x1, e->y1, e->x2, e->y2};
}

std::vector<PixelBox> Region::boxes() const {
    int count = 0;
    const auto* raw = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region_), &count);
    std::vector<PixelBox> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        result.push_back(PixelBox{raw[i].x1, raw[i].y1, raw[i].x2, raw[i].y2});
    }
    return result;
}

std::size_t Region::boxCount() const {
    return static_cast<std::size_t>(
        pixman_region32_n_rects(const_cast<pixman_region32_t*>(&region_)));
}

long long Region::area() const {
    long long total = 0;
    for (const auto& box : boxes()) {
        total += static_cast<long long>(box.x2 - box.x1) * (box.y2 - box.y1);
    }
    return total;
}

bool Region::operator==(const Region& other) const {
    return pixman_region32_equal(const_cast<pixman_region32_t*>(&region_),
                                 const_cast<pixman_region32_t*>(&other.region_)) != 0;
}

} // namespace lumenveil
