#include "platform/WindowListNews.h"

#include <algorithm>
#include <cmath>

namespace lumenveil {
namespace {

bool sameRounded(double a, double b) {
    return std::round(a) == std::round(b);
}

bool drawnAlike(const WindowRecord& a, const WindowRecord& b) {
    const Rect ra = a.bounds.standardized();
    const Rect rb = b.bounds.standardized();
    return a.windowID == b.windowID && a.pid == b.pid && a.layer == b.layer && a.alpha == b.alpha &&
           a.isOnscreen == b.isOnscreen && a.fullScreen == b.fullScreen && a.sticky == b.sticky &&
           sameRounded(ra.x, rb.x) && sameRounded(ra.y, rb.y) && sameRounded(ra.width, rb.width) &&
           sameRounded(ra.height, rb.height);
}

} // namespace

bool drawnAlike(std::span<const WindowRecord> a, std::span<const WindowRecord> b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const WindowRecord& x, const WindowRecord& y) { return drawnAlike(x, y); });
}

std::optional<WindowListChange> WindowListNews::next(std::vector<WindowRecord> windows) {
    if (last_ && *last_ == windows) {
        return std::nullopt;
    }
    const bool redraw = !last_ || !drawnAlike(*last_, windows);
    last_ = std::make_shared<const std::vector<WindowRecord>>(std::move(windows));
    return WindowListChange{last_, redraw};
}

} // namespace lumenveil
