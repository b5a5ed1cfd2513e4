#pragma once

#include "base/Geometry.h"

#include <cstddef>
#include <pixman.h>
#include <vector>

namespace lumenveil {

// A pixel box, half-open: [x1, x2) × [y1, y2).
struct PixelBox {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool operator==(const PixelBox&) const = default;
};

// A set of device pixels (origin top-left, y downward), as panels are shaped. Boolean
// operations are pixman's; curves are flattened per pixel row.
class Region {
public:
    Region();
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    // The pixels whose centres lie inside the rectangle (given in pixels) or on its edge.
    static Region fromRect(const Rect& pixels);
    // The same for a rectangle with corners rounded by the radius; sampling each row at its
    // centre keeps every edge within a pixel of the true arc.
    static Region roundedRect(const Rect& pixels, double radius);

    Region& operator|=(const Region& other);
    Region& operator-=(const Region& other);
    Region& operator&=(const Region& other);
    friend Region operator|(Region a, const Region& b) { return a |= b; }
    friend Region operator-(Region a, const Region& b) { return a -= b; }
    friend Region operator&(Region a, const Region& b) { return a &= b; }

    // The same pixels, moved by whole pixels.
    Region translated(int dx, int dy) const;

    bool isEmpty() const;
    bool contains(int x, int y) const;
    PixelBox extents() const;
    std::vector<PixelBox> boxes() const;
    std::size_t boxCount() const;
    // The number of pixels in the region.
    long long area() const;

    bool operator==(const Region& other) const;

private:
    pixman_region32_t region_;
};

} // namespace lumenveil
