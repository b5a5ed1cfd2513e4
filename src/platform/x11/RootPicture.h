#pragma once

#include "base/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace lumenveil {

// The pixels a wallpaper setter leaves on the root window: the pixmap that _XROOTPMAP_ID (or
// the older ESETROOT_PMAP_ID) names, as feh, nitrogen, hsetroot and most desktops publish it.
// It keeps a connection of its own, so a worker thread can read it while the main thread talks
// to the server on the program's connection.
class RootPicture {
public:
    RootPicture();
    ~RootPicture();
    RootPicture(const RootPicture&) = delete;
    RootPicture& operator=(const RootPicture&) = delete;

    // The pixmap the root window names now, or nothing.
    std::optional<std::uint32_t> currentPixmap();
    // The whole pixmap as opaque pixels; nothing when it is gone or of an unusual depth.
    std::shared_ptr<const Image> read(std::uint32_t pixmap);

    // True for the property change that announces a new root picture.
    static bool announcesNewPicture(const xcb_generic_event_t* event, xcb_atom_t rootPixmapAtom,
                                    xcb_atom_t esetrootAtom);

private:
    bool connect();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t rootPixmapAtom_ = XCB_NONE;
    xcb_atom_t esetrootAtom_ = XCB_NONE;
};

} // namespace lumenveil
