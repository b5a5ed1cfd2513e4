#pragma once

#include "base/Geometry.h"
#include "platform/wayland/common/WaylandDisplay.h"
#include "platform/wayland/layer/PieceBuffer.h"

#include <memory>
#include <vector>

struct wl_subsurface;
struct wl_surface;
struct wp_viewport;

namespace lumenveil {

// The pieces of a panel on one layer surface: surfaces inside it, each showing a buffer over
// its place. They follow the layer surface's commits, so a new set of pieces shows all at
// once, at its next commit. Shown anew, the surfaces move, stretch or take another buffer;
// one no longer needed is emptied and kept for the next piece. None takes input.
class PieceSurfaces {
public:
    struct Piece {
        // Where it lies on the layer surface, in logical pixels.
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::shared_ptr<const PieceBuffer> buffer;
        // The part of the buffer shown, in its pixels over the scale.
        Rect source;
        // Buffer pixels to a logical one.
        int scale = 1;
        bool operator==(const Piece&) const = default;
    };

    explicit PieceSurfaces(WaylandDisplay& display);
    ~PieceSurfaces();
    PieceSurfaces(const PieceSurfaces&) = delete;
    PieceSurfaces& operator=(const PieceSurfaces&) = delete;

    // Shows the pieces on that layer surface; on another surface than before, the surfaces
    // are made anew there.
    void show(wl_surface* parent, std::vector<Piece> pieces);
    // The layer surface went: so did they.
    void forget();
    // What is shown, for the buffers it may take again.
    const std::vector<Piece>& shown() const { return shown_; }

private:
    struct Child {
        wl_surface* surface = nullptr;
        wl_subsurface* subsurface = nullptr;
        wp_viewport* viewport = nullptr;
    };
    Child make(wl_surface* parent);
    void destroy(Child& child);

    WaylandDisplay& display_;
    wl_surface* parent_ = nullptr;
    std::vector<Child> children_;
    std::vector<Piece> shown_;
};

} // namespace lumenveil
