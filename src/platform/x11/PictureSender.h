#pragma once

#include "base/Image.h"
#include "platform/BackgroundWork.h"

#include <functional>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace lumenveil {

// Draws large panel pictures on the worker and sends them to the server there, over a
// connection of its own, so the main loop never waits for megabytes to reach the server. The
// pixmap it hands over exists on the server by then, and any client may use and free it.
class PictureSender {
public:
    using Draw = std::function<std::optional<Image>()>;
    // Takes the finished pixmap on the main loop, or declines it (a newer picture was asked
    // for, the panel is gone) and the sender frees it.
    using Adopt = std::function<bool(xcb_pixmap_t)>;

    explicit PictureSender(BackgroundWork& work);
    // False when no second connection could be made: the panels draw on the main loop then.
    bool available() const { return connection_ != nullptr; }
    // Draws and sends the picture for the drawable's screen and depth.
    void send(xcb_drawable_t drawable, Draw draw, Adopt adopt);

private:
    BackgroundWork& work_;
    std::shared_ptr<xcb_connection_t> connection_;
};

} // namespace lumenveil
