#pragma once

#include "base/Bytes.h"
#include "base/Colors.h"
#include "base/Image.h"
#include "base/Registration.h"
#include "platform/Screens.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumenveil {

// How the desktop lays its picture out on a display; a member is missing when the desktop does
// not say.
struct WallpaperOptions {
    // 0: proportionally down, 1: stretched, 2: natural size, 3: proportionally up or down.
    std::optional<int> scaling;
    // Whether the picture may be cut to fill the display.
    std::optional<bool> allowClipping;
    std::optional<Color> fillColor;
    // Repeated from the display's top-left corner at natural size, as tiling desktops draw it.
    std::optional<bool> tiled;
    bool operator==(const WallpaperOptions&) const = default;
};

// The desktop picture of each display.
class Wallpaper {
public:
    virtual ~Wallpaper() = default;
    // The file shown on the display, or nothing.
    virtual std::optional<std::string> desktopImagePath(const ScreenInfo& screen) = 0;
    virtual std::optional<WallpaperOptions> desktopImageOptions(const ScreenInfo& screen) = 0;
    // A platform that reads the picture ahead, away from the main loop, hands it over here: a
    // value (none when the picture cannot be read) ends the matter, nothing means "read the
    // file at desktopImagePath yourself".
    virtual std::optional<std::shared_ptr<const Image>> desktopPicture(const ScreenInfo&) {
        return std::nullopt;
    }
    // Called on the main loop whenever what the functions above return has changed.
    virtual Registration observeChanges(std::function<void()>) { return Registration(); }
};

// Pictures larger than this on a side are not decoded: a crafted file must not exhaust memory.
inline constexpr int kLargestPictureSide = 16384;
// Picture files larger than this are not desktop pictures; refusing them keeps a stray path
// from pulling gigabytes into memory.
inline constexpr std::size_t kLargestPictureBytes = std::size_t{256} << 20;

// A picture read to be shown, or why it is not.
struct DecodedPicture {
    std::shared_ptr<const Image> image;
    // A sentence for the user when the picture is too large to decode; empty when the bytes
    // are simply not a picture.
    std::string problem;
};

// Decoding and drawing pictures.
class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    // Nothing when the bytes are not a picture the platform can read.
    virtual std::shared_ptr<const Image> decode(const Bytes& bytes) = 0;
    // The picture no larger than it must be to cover a coverWidth × coverHeight area with its
    // proportions kept, so that a large photo costs what the displays show.
    virtual DecodedPicture decodeToCover(const Bytes& bytes, int /*coverWidth*/,
                                         int /*coverHeight*/) {
        return {decode(bytes), {}};
    }
    // A canvas of the given size filled with the colour, with the picture drawn into the
    // placement (which may reach beyond the canvas, and whose y grows upward); a tiled picture
    // repeats from the placement across the whole canvas.
    virtual std::shared_ptr<const Image> compose(int width, int height, const Color& fill,
                                                 const Image& picture, const Rect& placement,
                                                 bool tiled = false) = 0;
};

// A durable reference to a file the user chose: it finds the file again and says when the
// reference should be renewed.
class FileBookmarks {
public:
    struct Resolved {
        std::string path;
        bool stale = false;
    };
    virtual ~FileBookmarks() = default;
    virtual std::optional<Bytes> create(const std::string& path) = 0;
    virtual std::optional<Resolved> resolve(const Bytes& bookmark) = 0;
};

} // namespace lumenveil
