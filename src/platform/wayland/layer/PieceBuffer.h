#pragma once

#include "base/Geometry.h"
#include "platform/wayland/common/WaylandDisplay.h"
#include "platform/wayland/layer/ShmBuffer.h"

#include <cstdint>
#include <memory>

struct wl_buffer;

namespace lumenveil {

// A buffer one piece of a panel shows, never drawn into again once shown: one colour to
// stretch over a rectangle, or pixels of its own. It goes when no piece shows it any more
// (the compositor keeps what it shows until the next commit replaces it).
class PieceBuffer {
public:
    // One colour (premultiplied ARGB): a single-pixel buffer where the compositor has them,
    // else a small square of it in shared memory. Nothing when the memory cannot be had.
    static std::shared_ptr<const PieceBuffer> solid(WaylandDisplay& display, std::uint32_t pixel);
    // Nothing to see, to stretch over a surface that shows only what lies inside it: where it
    // lands a pixel off does not matter.
    static std::shared_ptr<const PieceBuffer> clear(WaylandDisplay& display);
    // Pixels to fill before the buffer is shown. Nothing when the memory cannot be had.
    static std::shared_ptr<PieceBuffer> pixels(WaylandDisplay& display, int width, int height);
    ~PieceBuffer();
    PieceBuffer(const PieceBuffer&) = delete;
    PieceBuffer& operator=(const PieceBuffer&) = delete;

    wl_buffer* buffer() const;
    int width() const { return width_; }
    int height() const { return height_; }
    // Its pixels, row by row; null for a single-pixel buffer.
    std::uint32_t* pixels() const { return memory_ ? memory_->pixels() : nullptr; }
    // The colour of a solid buffer.
    std::uint32_t pixel() const { return pixel_; }
    // The part of a solid buffer to stretch over a rectangle of that many buffer pixels: a
    // software renderer that scales by fixed-point steps lands a pixel off at a stretched
    // buffer's edges, so the stretch stays small, and sampling never reaches past the colour.
    Rect stretchedOver(int width, int height) const;

private:
    PieceBuffer() = default;

    std::unique_ptr<ShmBuffer> memory_;
    wl_buffer* single_ = nullptr;
    std::uint32_t pixel_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace lumenveil
