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

std::optional<WindowListChange> WindowListNews::next(
    std::vector<WindowRecord> windows, std::optional<std::vector<ExistingWindow>> existing) {
    const bool sameExisting = existing ? lastExisting_ && *lastExisting_ == *existing
                                       : !lastExisting_;
    if (last_ && *last_ == windows && sameExisting) {
        return std::nullopt;
    }
    const bool redraw = !last_ || !drawnAlike(*last_, windows);
    last_ = std::make_shared<const std::vector<WindowRecord>>(std::move(windows));
    if (!sameExisting) {
        lastExisting_ = existing ? std::make_shared<const std::vector<ExistingWindow>>(
                                       std::move(*existing))
                                 : nullptr;
    }
    return WindowListChange{last_, lastExisting_, redraw};
}

} // namespace lumenveil
