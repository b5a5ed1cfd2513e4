#pragma once

#include "base/Image.h"
#include "base/Region.h"

#include <cstddef>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// A picture as a server-side pixmap, sent in slices that each fit a request (and hold at most
// `sliceBytes`, when given); the caller frees the pixmap. The pixels here can be dropped
// afterwards, so the picture lives in the server.
xcb_pixmap_t uploadPicture(xcb_connection_t* connection, xcb_drawable_t drawable,
                           const Image& picture, std::size_t sliceBytes = 0);

// A region as the rectangles a shape request takes, in band order.
std::vector<xcb_rectangle_t> shapeRectangles(const Region& region);

} // namespace lumenveil
