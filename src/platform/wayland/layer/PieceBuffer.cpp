#include "platform/wayland/layer/PieceBuffer.h"

#include "single-pixel-buffer-client-protocol.h"

#include <algorithm>
#include <wayland-client.h>

namespace lumenveil {
namespace {

// A shared-memory colour is a square of this many pixels a side, shown without its rim: the
// rim only keeps a filtering renderer's samples on the colour. wlroots' software renderer
// before 0.17 steps through a stretched buffer by fixed-point fractions and loses a stretched
// pixel's first or last column and row far from the output's corner: stretched from a square
// of 128 instead, every edge of a 4K output's rectangles lands right (32 already fails at 4K,
// 16 at 2560 pixels).
constexpr int kSolidSide = 130;

} // namespace

std::shared_ptr<const PieceBuffer> PieceBuffer::solid(WaylandDisplay& display,
                                                      std::uint32_t pixel) {
    std::shared_ptr<PieceBuffer> result(new PieceBuffer());
    result->pixel_ = pixel;
    if (auto* manager = display.singlePixelBuffers()) {
        // Premultiplied channels, each spread over the whole 32-bit range.
        auto channel = [pixel](int shift) { return ((pixel >> shift) & 0xffu) * 0x01010101u; };
        result->single_ = wp_single_pixel_buffer_manager_v1_create_u32_rgba_buffer(
            manager, channel(16), channel(8), channel(0), channel(24));
        result->width_ = result->height_ = 1;
        return result;
    }
    result->memory_ = ShmBuffer::create(display.shm(), kSolidSide, kSolidSide);
    if (!result->memory_) {
        return nullptr;
    }
    std::fill_n(result->memory_->pixels(), kSolidSide * kSolidSide, pixel);
    result->width_ = result->height_ = kSolidSide;
    return result;
}

std::shared_ptr<const PieceBuffer> PieceBuffer::clear(WaylandDisplay& display) {
    if (display.singlePixelBuffers()) {
        return solid(display, 0);
    }
    return pixels(display, 1, 1);
}

std::shared_ptr<PieceBuffer> PieceBuffer::pixels(WaylandDisplay& display, int width, int height) {
    std::shared_ptr<PieceBuffer> result(new PieceBuffer());
    result->memory_ = ShmBuffer::create(display.shm(), width, height);
    if (!result->memory_) {
        return nullptr;
    }
    result->width_ = width;
    result->height_ = height;
    return result;
}

PieceBuffer::~PieceBuffer() {
    if (single_) {
        wl_buffer_destroy(single_);
    }
}

wl_buffer* PieceBuffer::buffer() const {
    return single_ ? single_ : memory_->buffer();
}

Rect PieceBuffer::stretchedOver(int width, int height) const {
    if (width_ < kSolidSide) {
        return Rect{0, 0, static_cast<double>(width_), static_cast<double>(height_)};
    }
    const int inside = kSolidSide - 2;
    return Rect{1, 1, static_cast<double>(std::clamp(width, 1, inside)),
                static_cast<double>(std::clamp(height, 1, inside))};
}

} // namespace lumenveil
