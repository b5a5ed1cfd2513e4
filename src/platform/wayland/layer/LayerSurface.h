#pragma once

#include "platform/wayland/common/WaylandDisplay.h"
#include "platform/wayland/layer/PieceBuffer.h"
#include "platform/wayland/layer/ShmBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct wl_callback;
struct wl_output;
struct wl_surface;
struct wp_viewport;
struct zwlr_layer_surface_v1;

namespace lumenveil {

// One layer-shell surface that takes no input at all, drawn into shared-memory buffers: a
// buffer is drawn into only after the compositor released it, and draws are paced by the
// compositor's frame callbacks. The owner says what to draw; the surface says when. A second
// buffer, drawn while the compositor still shows the first, goes a second after the surface
// last changed: a panel over a large output holds tens of megabytes a buffer.
//
// An owner that arranges surfaces inside this one (see LayerPieces) draws nothing into it:
// the surface shows one clear pixel stretched over it, and only commits, at the same pace.
class LayerSurface {
public:
    struct Placement {
        wl_output* output = nullptr;
        // ZWLR_LAYER_SHELL_V1_LAYER_*.
        std::uint32_t layer = 0;
        // ZWLR_LAYER_SURFACE_V1_ANCHOR_* bits; the four edges stretch it over the output.
        std::uint32_t anchor = 0;
        // Its size in the output's logical pixels; 0 where it stretches between anchors.
        int width = 0;
        int height = 0;
        int marginTop = 0;
        int marginLeft = 0;
    };
    // Fills a buffer of `width` x `height` pixels, `scale` of them to a logical one; every pixel
    // is zero (transparent) when it is called.
    using Painter = std::function<void(std::uint32_t* pixels, int width, int height, int scale)>;
    // Arranges what the surface shows for its next commit, at that size (logical pixels) and
    // scale; false when it cannot, and the painter draws instead.
    using Arranger = std::function<bool(int width, int height, int scale)>;

    // `animating`: asked after each frame whether to draw the next one too. `closed`: the
    // compositor took the surface away (its output went); it is gone already.
    LayerSurface(WaylandDisplay& display, Painter painter, std::function<bool()> animating,
                 std::function<void()> closed, Arranger arranger = nullptr);
    ~LayerSurface();
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;

    // Makes the surface; false when the compositor lacks what it needs or there is no output.
    bool create(const Placement& placement);
    void destroy();
    bool exists() const { return surface_ != nullptr; }
    // The Wayland surface, for state a painter sets with its pixels; null while there is none.
    wl_surface* surface() const { return surface_; }
    wl_output* output() const { return placement_.output; }
    // The size the compositor gave, in logical pixels.
    int width() const { return width_; }
    int height() const { return height_; }

    // Moves a surface anchored to the top and left edges.
    void setMargins(int top, int left);
    // Draws on the next frame the compositor asks for, at the scale given, never faster.
    void redraw(int scale);

private:
    static void configured(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                           std::uint32_t width, std::uint32_t height);
    static void closedByCompositor(void* data, zwlr_layer_surface_v1* layer);
    static void frameDone(void* data, wl_callback* callback, std::uint32_t time);
    ShmBuffer* freeBuffer(int width, int height);
    void draw();
    // Shows nothing of its own but the clear pixel stretched over it.
    void showClear();
    void requestFrame();
    // A still surface keeps only the buffer the compositor shows.
    void dropSpareBuffers();

    WaylandDisplay& display_;
    Painter painter_;
    std::function<bool()> animating_;
    std::function<void()> closed_;
    Arranger arranger_;
    Placement placement_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    std::shared_ptr<const PieceBuffer> clear_;
    // The size the clear pixel is stretched to; 0 while the surface shows a painted buffer.
    int clearWidth_ = 0;
    int clearHeight_ = 0;
    wl_callback* frameCallback_ = nullptr;
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
    Registration spareDrop_;
    bool configured_ = false;
    bool dirty_ = false;
    bool drewAnimating_ = false;
    int scale_ = 1;
    int width_ = 0;
    int height_ = 0;
};

} // namespace lumenveil
