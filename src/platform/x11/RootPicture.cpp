/*
 * Fetches the root window's wallpaper pixmap over a private X connection. currentPixmap() finds
 * its ID in the root properties and read() copies its pixels; both go through connect() first,
 * which opens the connection on first use and replaces a broken one. announcesNewPicture() uses
 * none of this state, so its caller supplies the atoms.
 */
#include "platform/x11/RootPicture.h"

#include "platform/x11/Atoms.h"
#include "platform/x11/Xcb.h"

#include <cstring>

namespace lumenveil {
namespace {

// Pixmaps larger than this on a side are not wallpapers; refusing them bounds the memory a
// stray property can make us use.
constexpr std::uint16_t kMaximumSide = 16384;

} // namespace

RootPicture::RootPicture() = default;

RootPicture::~RootPicture() {
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

bool RootPicture::connect() {
    if (connection_ && !xcb_connection_has_error(connection_)) {
        return true;
    }
    // A connection in error still has to be disconnected to free it. A failed attempt below also
    // stays in the member, and the next call releases it here and tries again.
    if (connection_) {
        xcb_disconnect(connection_);
    }
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        return false;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    root_ = it.data ? it.data->root : XCB_NONE;
    const auto atoms = xcb::Atoms::intern(connection_);
    rootPixmapAtom_ = atoms.xrootpmapId;
    esetrootAtom_ = atoms.esetrootPmapId;
    return root_ != XCB_NONE;
}

std::optional<std::uint32_t> RootPicture::currentPixmap() {
    if (!connect()) {
        return std::nullopt;
    }
    // The order matters: the older property counts only when the first names no pixmap.
    for (const xcb_atom_t atom : {rootPixmapAtom_, esetrootAtom_}) {
        const auto property = xcb::readProperty(connection_, root_, atom);
        if (property && property->type == XCB_ATOM_PIXMAP) {
            if (const auto pixmap = property->cardinal(); pixmap && *pixmap != XCB_NONE) {
                return pixmap;
            }
        }
    }
    return std::nullopt;
}

std::shared_ptr<const Image> RootPicture::read(std::uint32_t pixmap) {
    if (!connect()) {
        return nullptr;
    }
    const xcb::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, pixmap), nullptr));
    // The size limit is checked before the image is requested, so an oversized pixmap is never
    // transferred.
    if (!geometry || geometry->width == 0 || geometry->height == 0 ||
        geometry->width > kMaximumSide || geometry->height > kMaximumSide ||
        (geometry->depth != 24 && geometry->depth != 32)) {
        return nullptr;
    }
    const xcb::Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0,
                                          geometry->width, geometry->height, ~0u),
                            nullptr));
    const std::size_t count = std::size_t{geometry->width} * geometry->height;
    // The copy needs four bytes per pixel: 1920 x 1080 is 2073600 pixels and 8294400 bytes. A
    // shorter reply is refused, or the copy would read past its end.
    if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < count * 4) {
        return nullptr;
    }
    auto image = std::make_shared<Image>();
    image->width = geometry->width;
    image->height = geometry->height;
    image->pixels.resize(count);
    std::memcpy(image->pixels.data(), xcb_get_image_data(reply.get()), count * 4);
    // Depth 24 leaves the top byte undefined; a wallpaper is opaque.
    for (auto& pixel : image->pixels) {
        // For example, 0x00336699 becomes 0xFF336699.
        pixel |= 0xFF000000u;
    }
    return image;
}

bool RootPicture::announcesNewPicture(const xcb_generic_event_t* event, xcb_atom_t rootPixmapAtom,
                                      xcb_atom_t esetrootAtom) {
    // The top bit only marks an event sent by another client, so it is masked off before
    // comparing.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    return notify->atom == rootPixmapAtom || notify->atom == esetrootAtom;
}

} // namespace lumenveil
