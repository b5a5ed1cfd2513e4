#include "platform/wayland/layer/PieceSurfaces.h"

#include "viewporter-client-protocol.h"

#include <limits>
#include <wayland-client.h>

namespace lumenveil {

PieceSurfaces::PieceSurfaces(WaylandDisplay& display)
    : display_(display) {}

PieceSurfaces::~PieceSurfaces() {
    forget();
}

PieceSurfaces::Child PieceSurfaces::make(wl_surface* parent) {
    Child child;
    child.surface = wl_compositor_create_surface(display_.compositor());
    // Every click goes through, as through the layer surface.
    wl_region* none = wl_compositor_create_region(display_.compositor());
    wl_surface_set_input_region(child.surface, none);
    wl_region_destroy(none);
    child.subsurface =
        wl_subcompositor_get_subsurface(display_.subcompositor(), child.surface, parent);
    child.viewport = wp_viewporter_get_viewport(display_.viewporter(), child.surface);
    return child;
}

void PieceSurfaces::destroy(Child& child) {
    wp_viewport_destroy(child.viewport);
    wl_subsurface_destroy(child.subsurface);
    wl_surface_destroy(child.surface);
}

void PieceSurfaces::forget() {
    for (Child& child : children_) {
        destroy(child);
    }
    children_.clear();
    shown_.clear();
    parent_ = nullptr;
    display_.requestFlush();
}

void PieceSurfaces::show(wl_surface* parent, std::vector<Piece> pieces) {
    if (parent != parent_) {
        forget();
        parent_ = parent;
    }
    if (!parent_) {
        return;
    }
    while (children_.size() < pieces.size()) {
        children_.push_back(make(parent_));
        shown_.emplace_back();
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Child& child = children_[i];
        Piece& was = shown_[i];
        if (i >= pieces.size()) {
            // Emptied at the layer surface's next commit, with the rest of the change.
            if (was.buffer) {
                wl_surface_attach(child.surface, nullptr, 0, 0);
                wl_surface_commit(child.surface);
                was = Piece{};
            }
            continue;
        }
        const Piece& piece = pieces[i];
        if (piece == was) {
            continue;
        }
        // A place is the layer surface's state: it changes at the layer surface's commit.
        if (piece.x != was.x || piece.y != was.y || !was.buffer) {
            wl_subsurface_set_position(child.subsurface, piece.x, piece.y);
        }
        if (piece.buffer != was.buffer || piece.source != was.source || piece.width != was.width ||
            piece.height != was.height || piece.scale != was.scale) {
            wl_surface_set_buffer_scale(child.surface, piece.scale);
            wp_viewport_set_source(child.viewport, wl_fixed_from_double(piece.source.x),
                                   wl_fixed_from_double(piece.source.y),
                                   wl_fixed_from_double(piece.source.width),
                                   wl_fixed_from_double(piece.source.height));
            wp_viewport_set_destination(child.viewport, piece.width, piece.height);
            if (piece.buffer != was.buffer) {
                wl_surface_attach(child.surface, piece.buffer->buffer(), 0, 0);
                wl_surface_damage_buffer(child.surface, 0, 0,
                                         std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::max());
            }
            wl_surface_commit(child.surface);
        }
        was = piece;
    }
    display_.requestFlush();
}

} // namespace lumenveil
