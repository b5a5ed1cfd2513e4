#include "platform/wayland/layer/LayerPieces.h"

#include "platform/paint/PanelPieces.h"

#include <algorithm>
#include <cstring>

namespace lumenveil {

LayerPieces::LayerPieces(WaylandDisplay& display)
    : display_(display)
    , surfaces_(display) {}

void LayerPieces::forget() {
    surfaces_.forget();
}

void LayerPieces::show(wl_surface* surface, const Region& visible, int grain, const Look& look,
                       int width, int height) {
    const Painter colour = [pixel = look.pixel](const PixelBox& area, std::uint32_t* pixels,
                                                int stride) {
        for (int y = area.y1; y < area.y2; ++y, pixels += stride) {
            std::fill_n(pixels, area.x2 - area.x1, pixel);
        }
    };
    const Painter& paint = look.fill == Fill::colour ? colour : look.paint;
    const panelpaint::PanelPieces split = panelpaint::splitIntoPieces(visible, grain);
    std::vector<PieceSurfaces::Piece> pieces;
    const auto place = [&](const PixelBox& box, std::shared_ptr<const PieceBuffer> buffer,
                           const Rect& source, int scale) {
        if (buffer) {
            pieces.push_back(
                PieceSurfaces::Piece{box.x1 / grain, box.y1 / grain, (box.x2 - box.x1) / grain,
                                     (box.y2 - box.y1) / grain, std::move(buffer), source, scale});
        }
    };
    // A painted buffer has `grain` of its pixels to a logical one, as the output.
    const auto whole = [grain](const PixelBox& box) {
        return Rect{0, 0, static_cast<double>(box.x2 - box.x1) / grain,
                    static_cast<double>(box.y2 - box.y1) / grain};
    };
    for (const PixelBox& r : split.rectangles) {
        switch (look.fill) {
        case Fill::colour:
            if (const auto buffer = solid(look.pixel)) {
                place(r, buffer, buffer->stretchedOver(r.x2 - r.x1, r.y2 - r.y1), 1);
            }
            break;
        case Fill::picture:
            place(r, picture(look, width, height),
                  Rect{static_cast<double>(r.x1) / grain, static_cast<double>(r.y1) / grain,
                       static_cast<double>(r.x2 - r.x1) / grain,
                       static_cast<double>(r.y2 - r.y1) / grain},
                  grain);
            break;
        case Fill::painted:
            place(r,
                  painted(r,
                          Region::fromRect(Rect{
                              static_cast<double>(r.x1), static_cast<double>(r.y1),
                              static_cast<double>(r.x2 - r.x1), static_cast<double>(r.y2 - r.y1)}),
                          paint),
                  whole(r), grain);
            break;
        }
    }
    for (const auto& piece : split.painted) {
        place(piece.box, painted(piece.box, piece.pixels, paint), whole(piece.box), grain);
    }
    surfaces_.show(surface, std::move(pieces));
    // What nothing shows any more goes.
    if (look.fill != Fill::colour || split.rectangles.empty()) {
        solid_.reset();
    }
    if (look.fill != Fill::picture || split.rectangles.empty()) {
        picture_.reset();
    }
}

std::shared_ptr<const PieceBuffer> LayerPieces::solid(std::uint32_t pixel) {
    if (!solid_ || solid_->pixel() != pixel) {
        solid_ = PieceBuffer::solid(display_, pixel);
    }
    return solid_;
}

std::shared_ptr<const PieceBuffer> LayerPieces::picture(const Look& look, int width, int height) {
    if (!picture_ || pictureShown_ != look.picture || picture_->width() != width ||
        picture_->height() != height) {
        auto buffer = PieceBuffer::pixels(display_, width, height);
        if (buffer && look.paint) {
            look.paint(PixelBox{0, 0, width, height}, buffer->pixels(), width);
        }
        picture_ = std::move(buffer);
        pictureShown_ = look.picture;
    }
    return picture_;
}

std::shared_ptr<const PieceBuffer> LayerPieces::painted(const PixelBox& box, const Region& pixels,
                                                        const Painter& paint) {
    const int width = box.x2 - box.x1;
    const int height = box.y2 - box.y1;
    scratch_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    if (paint) {
        for (const PixelBox& part : pixels.boxes()) {
            paint(part,
                  scratch_.data() + static_cast<std::size_t>(part.y1 - box.y1) * width +
                      (part.x1 - box.x1),
                  width);
        }
    }
    const std::size_t bytes = scratch_.size() * sizeof(std::uint32_t);
    // A piece that looks as one shown already (a hole moved, or one that did not change)
    // shows that one's buffer.
    for (const auto& shown : surfaces_.shown()) {
        const PieceBuffer* buffer = shown.buffer.get();
        if (buffer && buffer->pixels() && buffer->width() == width && buffer->height() == height &&
            std::memcmp(buffer->pixels(), scratch_.data(), bytes) == 0) {
            return shown.buffer;
        }
    }
    auto buffer = PieceBuffer::pixels(display_, width, height);
    if (buffer) {
        std::memcpy(buffer->pixels(), scratch_.data(), bytes);
    }
    return buffer;
}

} // namespace lumenveil
