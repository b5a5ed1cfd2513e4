#pragma once

#include <QRect>
#include <optional>

namespace lumenveil {

// The settings window's new geometry for a content height: the top edge and the width kept,
// the height capped to the available area and the window moved up to stay inside it. Nothing
// when the height changes by half a pixel or less.
std::optional<QRect> fittedWindowGeometry(const QRect& current, int contentHeight,
                                          const std::optional<QRect>& available);

} // namespace lumenveil
