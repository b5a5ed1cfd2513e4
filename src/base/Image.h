#pragma once

#include <cstdint>
#include <vector>

namespace lumenveil {

// Decoded pixels: premultiplied ARGB, 32 bits a pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

} // namespace lumenveil
