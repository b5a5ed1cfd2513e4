#pragma once

#include "base/Region.h"
#include "platform/wayland/common/WaylandDisplay.h"
#include "platform/wayland/layer/PieceBuffer.h"
#include "platform/wayland/layer/PieceSurfaces.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct wl_surface;

namespace lumenveil {

// One output's share of a panel drawn as pieces (see splitIntoPieces) on its layer surface,
// instead of a buffer of the output's size: a tint is a few rectangles of one stretched
// colour, a picture is uploaded once and shown through the same rectangles, and what lies
// around the curves is painted into small buffers. A moved hole moves and stretches a few
// surfaces and paints nothing anew: a painted piece whose pixels did not change keeps its
// buffer.
class LayerPieces {
public:
    // How the rectangles are drawn.
    enum class Fill {
        // One colour, stretched.
        colour,
        // Through a picture of the whole output, uploaded once.
        picture,
        // Each painted into its own buffer (a picture that is mostly clear, as the lift's).
        painted,
    };
    // Fills the area (output buffer pixels) with what the panel shows there: `pixels` is the
    // area's top left pixel in a buffer of `stride` pixels a row, every pixel zero.
    using Painter = std::function<void(const PixelBox& area, std::uint32_t* pixels, int stride)>;
    struct Look {
        Fill fill = Fill::colour;
        // The colour (premultiplied ARGB) of Fill::colour.
        std::uint32_t pixel = 0;
        // Anything else the panel shows; for Fill::colour, the colour is painted.
        Painter paint;
        // For Fill::picture: a new value whenever the picture changes.
        std::uint64_t picture = 0;
    };

    explicit LayerPieces(WaylandDisplay& display);

    // Shows the visible region (output buffer pixels) on the layer surface, `grain` buffer
    // pixels to a logical one, for its next commit; the output has `width` x `height` buffer
    // pixels.
    void show(wl_surface* surface, const Region& visible, int grain, const Look& look, int width,
              int height);
    // The layer surface went, and its pieces with it.
    void forget();

private:
    std::shared_ptr<const PieceBuffer> solid(std::uint32_t pixel);
    std::shared_ptr<const PieceBuffer> painted(const PixelBox& box, const Region& pixels,
                                               const Painter& paint);
    std::shared_ptr<const PieceBuffer> picture(const Look& look, int width, int height);

    WaylandDisplay& display_;
    PieceSurfaces surfaces_;
    std::shared_ptr<const PieceBuffer> solid_;
    std::shared_ptr<const PieceBuffer> picture_;
    std::uint64_t pictureShown_ = 0;
    std::vector<std::uint32_t> scratch_;
};

} // namespace lumenveil
