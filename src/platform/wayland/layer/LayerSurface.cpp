#include "platform/wayland/layer/LayerSurface.h"

// The protocol names an argument "namespace", a keyword of C++.
#define namespace namespace_
#include "wlr-layer-shell-client-protocol.h"
#undef namespace

#include "viewporter-client-protocol.h"

#include <algorithm>
#include <wayland-client.h>

namespace lumenveil {
namespace {

// How long a still surface keeps a buffer the compositor does not show.
constexpr Seconds kSpareLifetime = 1.0;

} // namespace

LayerSurface::LayerSurface(WaylandDisplay& display, Painter painter,
                           std::function<bool()> animating, std::function<void()> closed,
                           Arranger arranger)
    : display_(display)
    , painter_(std::move(painter))
    , animating_(std::move(animating))
    , closed_(std::move(closed))
    , arranger_(std::move(arranger)) {}

LayerSurface::~LayerSurface() {
    destroy();
}

bool LayerSurface::create(const Placement& placement) {
    destroy();
    if (!placement.output || !display_.compositor() || !display_.layerShell() || !display_.shm()) {
        return false;
    }
    placement_ = placement;
    surface_ = wl_compositor_create_surface(display_.compositor());
    // Every click and key goes through.
    wl_region* none = wl_compositor_create_region(display_.compositor());
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    layer_ = zwlr_layer_shell_v1_get_layer_surface(display_.layerShell(), surface_,
                                                   placement.output, placement.layer, "lumenveil");
    zwlr_layer_surface_v1_set_anchor(layer_, placement.anchor);
    zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(placement.width),
                                   static_cast<std::uint32_t>(placement.height));
    zwlr_layer_surface_v1_set_margin(layer_, placement.marginTop, 0, 0, placement.marginLeft);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    static const zwlr_layer_surface_v1_listener listener{&LayerSurface::configured,
                                                         &LayerSurface::closedByCompositor};
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    // The first commit has no buffer: the compositor answers with the size.
    wl_surface_commit(surface_);
    display_.requestFlush();
    return true;
}

void LayerSurface::destroy() {
    if (frameCallback_) {
        wl_callback_destroy(frameCallback_);
        frameCallback_ = nullptr;
    }
    if (viewport_) {
        wp_viewport_destroy(viewport_);
        viewport_ = nullptr;
    }
    clearWidth_ = clearHeight_ = 0;
    if (layer_) {
        zwlr_layer_surface_v1_destroy(layer_);
        layer_ = nullptr;
    }
    if (surface_) {
        wl_surface_destroy(surface_);
        surface_ = nullptr;
        display_.requestFlush();
    }
    // A buffer still on screen is freed with its surface gone: the compositor holds a copy
    // or has let go of it.
    buffers_.clear();
    spareDrop_.cancel();
    configured_ = false;
    placement_.output = nullptr;
}

void LayerSurface::setMargins(int top, int left) {
    if (!layer_ || (top == placement_.marginTop && left == placement_.marginLeft)) {
        return;
    }
    placement_.marginTop = top;
    placement_.marginLeft = left;
    zwlr_layer_surface_v1_set_margin(layer_, top, 0, 0, left);
    wl_surface_commit(surface_);
    display_.requestFlush();
}

void LayerSurface::redraw(int scale) {
    scale_ = std::max(scale, 1);
    dirty_ = true;
    if (surface_ && configured_ && !frameCallback_) {
        draw();
    }
}

void LayerSurface::configured(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                              std::uint32_t width, std::uint32_t height) {
    auto* self = static_cast<LayerSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    self->width_ = static_cast<int>(width);
    self->height_ = static_cast<int>(height);
    self->configured_ = true;
    self->redraw(self->scale_);
}

void LayerSurface::closedByCompositor(void* data, zwlr_layer_surface_v1*) {
    auto* self = static_cast<LayerSurface*>(data);
    self->destroy();
    if (self->closed_) {
        self->closed_();
    }
}

void LayerSurface::frameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<LayerSurface*>(data);
    wl_callback_destroy(callback);
    self->frameCallback_ = nullptr;
    // A frame drawn during an animation is followed by one more: the last step may have
    // fallen short of the end, and nothing else would draw the final picture.
    if (self->dirty_ || self->drewAnimating_ || (self->animating_ && self->animating_())) {
        self->redraw(self->scale_);
    } else if (!self->spareDrop_.isActive()) {
        self->spareDrop_ = self->display_.loop().schedule(kSpareLifetime, kSpareLifetime / 5, false,
                                                          [self] { self->dropSpareBuffers(); });
    }
}

void LayerSurface::dropSpareBuffers() {
    std::erase_if(buffers_, [](const auto& b) { return !b->busy(); });
}

ShmBuffer* LayerSurface::freeBuffer(int width, int height) {
    std::erase_if(buffers_, [&](const auto& b) {
        return !b->busy() && (b->width() != width || b->height() != height);
    });
    for (const auto& buffer : buffers_) {
        if (!buffer->busy()) {
            return buffer.get();
        }
    }
    // Two at most: one on screen, one being drawn.
    if (buffers_.size() >= 2) {
        return nullptr;
    }
    auto buffer = ShmBuffer::create(display_.shm(), width, height);
    if (!buffer) {
        return nullptr;
    }
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

void LayerSurface::draw() {
    if (arranger_ && width_ > 0 && height_ > 0 && arranger_(width_, height_, scale_)) {
        dirty_ = false;
        spareDrop_.cancel();
        drewAnimating_ = animating_ && animating_();
        showClear();
        requestFrame();
        return;
    }
    if (clearWidth_ > 0) {
        // A painted buffer again: the surface takes its size.
        const wl_fixed_t unset = wl_fixed_from_int(-1);
        wp_viewport_set_source(viewport_, unset, unset, unset, unset);
        wp_viewport_set_destination(viewport_, -1, -1);
        clearWidth_ = clearHeight_ = 0;
    }
    const int width = width_ * scale_;
    const int height = height_ * scale_;
    ShmBuffer* buffer = width > 0 && height > 0 ? freeBuffer(width, height) : nullptr;
    if (!buffer) {
        // Both buffers are on their way: the next frame callback draws again.
        requestFrame();
        return;
    }
    dirty_ = false;
    spareDrop_.cancel();
    // Fresh memory is zero already: pages a sparse panel never writes are never allocated.
    if (buffer->used()) {
        std::fill(buffer->pixels(), buffer->pixels() + static_cast<std::size_t>(width) * height,
                  0u);
    }
    drewAnimating_ = animating_ && animating_();
    painter_(buffer->pixels(), width, height, scale_);
    wl_surface_set_buffer_scale(surface_, scale_);
    wl_surface_attach(surface_, buffer->buffer(), 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, width, height);
    buffer->markBusy();
    requestFrame();
}

void LayerSurface::showClear() {
    if (clearWidth_ == width_ && clearHeight_ == height_) {
        return;
    }
    if (!clear_) {
        clear_ = PieceBuffer::clear(display_);
    }
    if (!viewport_) {
        viewport_ = wp_viewporter_get_viewport(display_.viewporter(), surface_);
    }
    if (!clear_ || !viewport_) {
        return;
    }
    wl_surface_set_buffer_scale(surface_, 1);
    const Rect all = clear_->stretchedOver(width_, height_);
    wp_viewport_set_source(viewport_, wl_fixed_from_double(all.x), wl_fixed_from_double(all.y),
                           wl_fixed_from_double(all.width), wl_fixed_from_double(all.height));
    wp_viewport_set_destination(viewport_, width_, height_);
    wl_surface_attach(surface_, clear_->buffer(), 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, clear_->width(), clear_->height());
    clearWidth_ = width_;
    clearHeight_ = height_;
    // The painted buffers are shown no more once this commit lands.
    buffers_.clear();
}

// The compositor calls back when it wants the next frame; the commit carries the request.
void LayerSurface::requestFrame() {
    if (!surface_) {
        return;
    }
    if (!frameCallback_) {
        frameCallback_ = wl_surface_frame(surface_);
        static const wl_callback_listener listener{&LayerSurface::frameDone};
        wl_callback_add_listener(frameCallback_, &listener, this);
    }
    wl_surface_commit(surface_);
    display_.requestFlush();
}

} // namespace lumenveil
