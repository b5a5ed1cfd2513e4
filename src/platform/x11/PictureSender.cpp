#include "platform/x11/PictureSender.h"

#include "platform/x11/PictureUpload.h"
#include "platform/x11/Xcb.h"

#include <cstdlib>

namespace lumenveil {
namespace {

constexpr std::size_t kSliceBytes = 256 * 1024;

} // namespace

PictureSender::PictureSender(BackgroundWork& work)
    : work_(work) {
    if (xcb_connection_t* connection = xcb::connectAgain()) {
        connection_ = std::shared_ptr<xcb_connection_t>(connection, xcb_disconnect);
    }
}

void PictureSender::send(xcb_drawable_t drawable, Draw draw, Adopt adopt) {
    // Only the worker uses the connection, apart from freeing a declined pixmap.
    auto connection = connection_;
    runInBackground<xcb_pixmap_t>(
        work_,
        [connection, drawable, draw = std::move(draw)]() -> xcb_pixmap_t {
            const auto picture = draw();
            if (!picture || picture->width <= 0 || picture->height <= 0) {
                return XCB_PIXMAP_NONE;
            }
            xcb_connection_t* c = connection.get();
            // Slices small enough that the server answers other clients (our main loop among
            // them) between two of them.
            xcb_pixmap_t pixmap = uploadPicture(c, drawable, *picture, kSliceBytes);
            // Once the server answers, it has made the pixmap: the main connection may use it.
            xcb::Reply<xcb_get_input_focus_reply_t> sync(
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            // Nobody else reads this connection: an error (the window went meanwhile) is
            // found here and the pixmap given up.
            bool failed = !sync;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                failed = failed || event->response_type == 0;
                std::free(event);
            }
            if (failed) {
                xcb_free_pixmap(c, pixmap);
                xcb_flush(c);
                pixmap = XCB_PIXMAP_NONE;
            }
            return pixmap;
        },
        [connection, adopt = std::move(adopt)](xcb_pixmap_t pixmap) {
            if (!adopt(pixmap) && pixmap != XCB_PIXMAP_NONE) {
                xcb_free_pixmap(connection.get(), pixmap);
                xcb_flush(connection.get());
            }
        });
}

} // namespace lumenveil
