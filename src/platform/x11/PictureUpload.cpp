/*
 * Converts pictures and regions into the forms X requests take. A picture becomes a 32-bit pixmap
 * filled by a run of image requests, each carrying whole rows. Nothing here flushes the connection
 * or waits for an answer, so errors reach the caller later, through the connection.
 */
#include "platform/x11/PictureUpload.h"

#include <algorithm>
#include <cstddef>

namespace lumenveil {

xcb_pixmap_t uploadPicture(xcb_connection_t* c, xcb_drawable_t drawable, const Image& picture,
                           std::size_t sliceBytes) {
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, pixmap, drawable, static_cast<std::uint16_t>(picture.width),
                      static_cast<std::uint16_t>(picture.height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // The request limit is counted in units of four bytes, hence the factor.
    std::size_t maximum = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    if (sliceBytes > 0) {
        maximum = std::min(maximum, sliceBytes);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    // The 64 bytes leave room for the request's own fields. With 262144 bytes and a width of 1000,
    // a row takes 4000 bytes and 65 rows fit, so a height of 200 goes as 65, 65, 65 and 5. The
    // minimum of one row keeps the loop advancing.
    const int rowsPerSlice = static_cast<int>(
        std::max<std::size_t>(1, (maximum - 64) / std::max<std::size_t>(rowBytes, 1)));
    for (int row = 0; row < picture.height; row += rowsPerSlice) {
        const int rows = std::min(rowsPerSlice, picture.height - row);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                      static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(rows),
                      0, static_cast<std::int16_t>(row), 0, 32,
                      static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
                      reinterpret_cast<const std::uint8_t*>(
                          picture.pixels.data() +
                          static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width)));
    }
    xcb_free_gc(c, gc);
    return pixmap;
}

std::vector<xcb_rectangle_t> shapeRectangles(const Region& region) {
    std::vector<xcb_rectangle_t> result;
    // x2 and y2 lie just past the box, so a box from 10 to 30 is 20 wide.
    for (const PixelBox& box : region.boxes()) {
        result.push_back(xcb_rectangle_t{static_cast<std::int16_t>(box.x1),
                                         static_cast<std::int16_t>(box.y1),
                                         static_cast<std::uint16_t>(box.x2 - box.x1),
                                         static_cast<std::uint16_t>(box.y2 - box.y1)});
    }
    return result;
}

} // namespace lumenveil
