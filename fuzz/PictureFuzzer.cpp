// A chosen picture's bytes, as a broken or hostile file may hold them: decoded, and a picture
// that decodes is drawn into a panel-sized canvas as Focus mode and Cover desktop draw it.
#include "platform/qt/QtImageCodec.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenveil;
    QtImageCodec codec;
    const auto picture = codec.decode(Bytes(data, data + size));
    if (picture) {
        (void)codec.compose(64, 48, Color{0, 0, 0, 1}, *picture, Rect{-8, -8, 80, 64});
        (void)codec.compose(64, 48, Color{0, 0, 0, 1}, *picture, Rect{0, 0, 7, 5}, true);
    }
    return 0;
}
