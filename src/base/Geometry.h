#pragma once

#include <algorithm>
#include <cmath>

namespace lumenveil {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle by origin and size; the size may be negative until standardised. Which way y grows
// depends on the coordinate system the value belongs to (see the place that produces it).
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;

    // The same area with a non-negative width and height.
    Rect standardized() const {
        Rect r = *this;
        if (r.width < 0) {
            r.x += r.width;
            r.width = -r.width;
        }
        if (r.height < 0) {
            r.y += r.height;
            r.height = -r.height;
        }
        return r;
    }
    double minX() const { return std::min(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxX() const { return std::max(x, x + width); }
    double maxY() const { return std::max(y, y + height); }
    bool isEmpty() const { return !(std::abs(width) > 0) || !(std::abs(height) > 0); }

    // Half-open, like the platform's rectangles: the left and bottom edges count, the right and
    // top edges do not.
    bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // True when the two share an area of positive size.
    bool intersects(const Rect& other) const {
        return std::min(maxX(), other.maxX()) > std::max(minX(), other.minX()) &&
               std::min(maxY(), other.maxY()) > std::max(minY(), other.minY());
    }
    // The smallest rectangle holding both.
    Rect united(const Rect& other) const {
        const double left = std::min(minX(), other.minX());
        const double top = std::min(minY(), other.minY());
        return Rect{left, top, std::max(maxX(), other.maxX()) - left,
                    std::max(maxY(), other.maxY()) - top};
    }
    // Grown by d on every side (shrunk for negative d).
    Rect outset(double d) const {
        const Rect r = standardized();
        return Rect{r.x - d, r.y - d, r.width + 2 * d, r.height + 2 * d};
    }
};

} // namespace lumenveil
