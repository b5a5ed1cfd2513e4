#include "platform/wayland/LayerPanel.h"

#include "base/Easing.h"
#include "base/Image.h"
#include "platform/paint/PanelPainting.h"
#include "platform/wayland/ShmBuffer.h"
// The protocol names an argument "namespace", a keyword of C++.
#define namespace namespace_
#include "wlr-layer-shell-client-protocol.h"
#undef namespace

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>
#include <wayland-client.h>

namespace lumenveil {
namespace {

// Scales a premultiplied pixel by the panel's alpha.
std::uint32_t faded(std::uint32_t pixel, std::uint32_t alpha256) {
    const std::uint32_t rb = ((pixel & 0x00FF00FFu) * alpha256 >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((pixel >> 8) & 0x00FF00FFu) * alpha256) & 0xFF00FF00u;
    return rb | ag;
}

class LayerPanel final : public Panel {
public:
    LayerPanel(WaylandDisplay& display, std::function<DesktopCoordinates()> coordinates,
               PanelKind kind, const Rect& frame, double scale, std::uint32_t number)
        : display_(display)
        , coordinates_(std::move(coordinates))
        , kind_(kind)
        , frame_(frame)
        , scale_(scale)
        , number_(number)
        , alive_(std::make_shared<bool>(true)) {
        fade_ = AlphaFade::fixed(kind == PanelKind::border || kind == PanelKind::lift ? 1.0 : 0.0);
    }

    ~LayerPanel() override { destroySurface(); }

    std::uint32_t windowNumber() const override { return number_; }

    void setFrame(const Rect& frame, double backingScale, bool) override {
        if (frame == frame_ && backingScale == scale_) {
            return;
        }
        frame_ = frame;
        scale_ = backingScale;
        // Moved to another output: its surface is made again there.
        if (surface_ && outputFor() != output_) {
            destroySurface();
            if (visible_) {
                makeSurface();
            }
            return;
        }
        redraw();
    }

    void setLevel(std::int64_t) override {}

    void setContent(const PanelContent& content) override {
        if (content == content_) {
            return;
        }
        content_ = content;
        picture_.reset();
        redraw();
    }

    void setMask(std::optional<Region> visible) override {
        if (visible == mask_) {
            return;
        }
        mask_ = std::move(visible);
        redraw();
    }

    double alpha() const override { return currentAlpha(); }

    void setAlpha(double alpha) override {
        fade_ = AlphaFade::fixed(alpha);
        redraw();
    }

    void animateAlpha(double target, Seconds duration, std::function<void()> completion) override {
        const Seconds now = display_.loop().uptime();
        fade_ = AlphaFade{currentAlpha(), target, now, std::max(duration, 0.0)};
        redraw();
        // Each frame callback draws the next step; the completion follows the fade's end.
        completions_.runAfter(std::max(duration, 0.0), std::move(completion));
    }

    bool isVisible() const override { return visible_; }

    void orderFront() override {
        visible_ = true;
        if (!surface_) {
            makeSurface();
        } else {
            redraw();
        }
    }

    void orderOut() override {
        visible_ = false;
        destroySurface();
    }

    // Layer surfaces keep to their layer: a panel over a window lies over every window.
    void orderAbove(std::uint32_t) override { orderFront(); }

private:
    double currentAlpha() const { return fade_.alphaAt(display_.loop().uptime()); }

    wl_output* outputFor() const {
        const Rect layout =
            (coordinates_ ? coordinates_() : DesktopCoordinates{}).fromScreens(frame_);
        const Point centre{layout.x + layout.width / 2, layout.y + layout.height / 2};
        const WaylandOutput* best = nullptr;
        for (const WaylandOutput* output : display_.outputs()) {
            if (output->layout.contains(centre)) {
                return output->output;
            }
            best = best ? best : output;
        }
        return best ? best->output : nullptr;
    }

    void makeSurface() {
        output_ = outputFor();
        if (!output_ || !display_.compositor() || !display_.layerShell()) {
            return;
        }
        surface_ = wl_compositor_create_surface(display_.compositor());
        // Every click and key goes through.
        wl_region* none = wl_compositor_create_region(display_.compositor());
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
        const bool below = kind_ == PanelKind::backgroundDim || kind_ == PanelKind::desktopCover;
        layer_ = zwlr_layer_shell_v1_get_layer_surface(
            display_.layerShell(), surface_, output_,
            below ? ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM : ZWLR_LAYER_SHELL_V1_LAYER_TOP, "lumenveil");
        zwlr_layer_surface_v1_set_anchor(
            layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                        ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        static const zwlr_layer_surface_v1_listener listener{&LayerPanel::configured,
                                                             &LayerPanel::closed};
        zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
        // The first commit has no buffer: the compositor answers with the size.
        wl_surface_commit(surface_);
        display_.requestFlush();
    }

    void destroySurface() {
        if (frameCallback_) {
            wl_callback_destroy(frameCallback_);
            frameCallback_ = nullptr;
        }
        if (layer_) {
            zwlr_layer_surface_v1_destroy(layer_);
            layer_ = nullptr;
        }
        if (surface_) {
            wl_surface_destroy(surface_);
            surface_ = nullptr;
        }
        buffers_.clear();
        configured_ = false;
        output_ = nullptr;
        display_.requestFlush();
    }

    static void configured(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                           std::uint32_t width, std::uint32_t height) {
        auto* self = static_cast<LayerPanel*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        self->width_ = static_cast<int>(width);
        self->height_ = static_cast<int>(height);
        self->configured_ = true;
        self->redraw();
    }

    // The compositor took the surface away (its output went): made again on the next show.
    static void closed(void* data, zwlr_layer_surface_v1*) {
        auto* self = static_cast<LayerPanel*>(data);
        self->destroySurface();
        if (self->visible_) {
            self->display_.loop().post([self, alive = std::weak_ptr<bool>(self->alive_)] {
                if (!alive.expired() && self->visible_ && !self->surface_) {
                    self->makeSurface();
                }
            });
        }
    }

    static void frameDone(void* data, wl_callback* callback, std::uint32_t) {
        auto* self = static_cast<LayerPanel*>(data);
        wl_callback_destroy(callback);
        self->frameCallback_ = nullptr;
        if (self->dirty_ || self->fading()) {
            self->redraw();
        }
    }

    bool fading() const { return fade_.runningAt(display_.loop().uptime()); }

    // Draws on the next frame the compositor asks for, never faster.
    void redraw() {
        dirty_ = true;
        if (!surface_ || !configured_ || frameCallback_ || !visible_) {
            return;
        }
        draw();
    }

    ShmBuffer* freeBuffer(int width, int height) {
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

    // The pixels the panel shows within its frame (frame pixels, origin top-left).
    Region visibleRegion(int frameWidth, int frameHeight) const {
        std::optional<Region> shape = mask_;
        const double panelHeight = frameHeight / std::max(scale_, 0.01);
        std::optional<Region> own;
        if (content_.border) {
            own = panelpaint::borderRing(*content_.border, content_.contentsScale, panelHeight);
        } else if (content_.lift) {
            own = panelpaint::liftShape(*content_.lift, content_.contentsScale, frameWidth,
                                        frameHeight);
        }
        if (own) {
            shape = shape ? (*shape & *own) : *own;
        }
        const Region whole = Region::fromRect(
            Rect{0, 0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)});
        return shape ? (*shape & whole) : whole;
    }

    void draw() {
        const int bufferScale = std::max(1, static_cast<int>(std::lround(scale_)));
        const int width = width_ * bufferScale;
        const int height = height_ * bufferScale;
        ShmBuffer* buffer = freeBuffer(width, height);
        if (!buffer) {
            // Both buffers are on their way: the next frame callback or release draws again.
            requestFrame();
            return;
        }
        dirty_ = false;
        std::fill(buffer->pixels(), buffer->pixels() + static_cast<std::size_t>(width) * height,
                  0u);
        const WaylandOutput* output = display_.output(output_);
        const Rect layout =
            (coordinates_ ? coordinates_() : DesktopCoordinates{}).fromScreens(frame_);
        // The frame within the output, in buffer pixels.
        const int left = static_cast<int>(
            std::lround((layout.x - (output ? output->layout.x : 0)) * bufferScale));
        const int top = static_cast<int>(
            std::lround((layout.y - (output ? output->layout.y : 0)) * bufferScale));
        const int frameWidth = static_cast<int>(std::lround(layout.width * bufferScale));
        const int frameHeight = static_cast<int>(std::lround(layout.height * bufferScale));
        const double alpha = std::clamp(currentAlpha(), 0.0, 1.0);
        const auto alpha256 = static_cast<std::uint32_t>(std::lround(alpha * 256));
        if (alpha256 > 0 && frameWidth > 0 && frameHeight > 0) {
            const auto flat = panelpaint::flatColor(content_);
            if (!flat && !picture_) {
                picture_ = content_.lift
                               ? panelpaint::liftPicture(*content_.lift, content_.contentsScale,
                                                         frameWidth, frameHeight)
                               : panelpaint::imagePicture(content_, frameWidth, frameHeight);
            }
            const std::uint32_t colour =
                flat ? faded(panelpaint::premultipliedPixel(*flat), alpha256) : 0;
            for (const PixelBox& box : visibleRegion(frameWidth, frameHeight).boxes()) {
                for (int y = std::max(box.y1, -top); y < box.y2 && y + top < height; ++y) {
                    std::uint32_t* row =
                        buffer->pixels() + static_cast<std::size_t>(y + top) * width;
                    for (int x = std::max(box.x1, -left); x < box.x2 && x + left < width; ++x) {
                        if (flat) {
                            row[x + left] = colour;
                        } else if (picture_ && x < picture_->width && y < picture_->height) {
                            row[x + left] = faded(
                                picture_->pixels[static_cast<std::size_t>(y) * picture_->width + x],
                                alpha256);
                        }
                    }
                }
            }
        }
        wl_surface_set_buffer_scale(surface_, bufferScale);
        wl_surface_attach(surface_, buffer->buffer(), 0, 0);
        wl_surface_damage_buffer(surface_, 0, 0, width, height);
        buffer->markBusy();
        requestFrame();
    }

    // The compositor calls back when it wants the next frame; the commit carries the request.
    void requestFrame() {
        if (!surface_) {
            return;
        }
        if (!frameCallback_) {
            frameCallback_ = wl_surface_frame(surface_);
            static const wl_callback_listener listener{&LayerPanel::frameDone};
            wl_callback_add_listener(frameCallback_, &listener, this);
        }
        wl_surface_commit(surface_);
        display_.requestFlush();
    }

    WaylandDisplay& display_;
    std::function<DesktopCoordinates()> coordinates_;
    PanelKind kind_;
    Rect frame_;
    double scale_;
    std::uint32_t number_;
    PanelContent content_;
    std::optional<Region> mask_;
    std::optional<Image> picture_;
    AlphaFade fade_ = AlphaFade::fixed(0);
    bool visible_ = false;
    bool configured_ = false;
    bool dirty_ = false;
    int width_ = 0;
    int height_ = 0;
    wl_output* output_ = nullptr;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wl_callback* frameCallback_ = nullptr;
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
    DelayedTasks completions_{display_.loop()};
    std::shared_ptr<bool> alive_;
};

// Shows nothing: the strength display is for a later version on Wayland.
class NoHudPanel final : public HudPanel {
public:
    void setText(const std::string&) override {}
    void setOrigin(Point) override {}
    void orderFront() override {}
    void orderOut() override {}
    bool isVisible() const override { return false; }
};

} // namespace

LayerPanelFactory::LayerPanelFactory(WaylandDisplay& display,
                                     std::function<DesktopCoordinates()> coordinates)
    : display_(display)
    , coordinates_(std::move(coordinates)) {}

std::unique_ptr<Panel> LayerPanelFactory::createPanel(PanelKind kind, const Rect& frame,
                                                      double backingScale) {
    return std::make_unique<LayerPanel>(display_, coordinates_, kind, frame, backingScale,
                                        nextNumber_++);
}

std::unique_ptr<HudPanel> LayerPanelFactory::createHudPanel() {
    return std::make_unique<NoHudPanel>();
}

} // namespace lumenveil
