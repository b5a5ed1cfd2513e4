#pragma once

#include "platform/Wallpaper.h"

namespace lumenveil {

// Pictures decoded and drawn with Qt's image readers and painter. Decoding touches no shared
// state, so a worker thread may use it too.
class QtImageCodec final : public ImageCodec {
public:
    std::shared_ptr<const Image> decode(const Bytes& bytes) override;
    DecodedPicture decodeToCover(const Bytes& bytes, int coverWidth, int coverHeight) override;
    std::shared_ptr<const Image> compose(int width, int height, const Color& fill,
                                         const Image& picture, const Rect& placement,
                                         bool tiled = false) override;
};

} // namespace lumenveil
