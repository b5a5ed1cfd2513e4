/*
 * Fits a window to its content's height while keeping it within the screen area it is given.
 */
#include "settings/WindowFit.h"

#include <cstdlib>

namespace lumenveil {

std::optional<QRect> fittedWindowGeometry(const QRect& current, int contentHeight,
                                          const std::optional<QRect>& available) {
    QRect fitted(current.x(), current.y(), current.width(), contentHeight);
    if (available) {
        if (fitted.height() > available->height()) {
            fitted.setHeight(available->height());
        }
        // With a bottom limit of 899, a 600-high window at y 500 ends at 1099 and moves up to y
        // 300.
        if (fitted.bottom() > available->bottom()) {
            fitted.moveBottom(available->bottom());
        }
    }
    if (std::abs(fitted.height() - current.height()) <= 0) {
        return std::nullopt;
    }
    return fitted;
}

} // namespace lumenveil
