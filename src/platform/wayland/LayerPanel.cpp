#include "platform/wayland/LayerPanel.h"

#include "base/Easing.h"
#include "base/Image.h"
#include "kde-blur-client-protocol.h"
#include "platform/paint/PanelPainting.h"
#include "platform/wayland/LayerSurface.h"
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

// Bottom to top on a layer, as X11 stacks the kinds: Cover desktop under Dim background; the
// border (right above the active window there) under Focus mode, Blur background under the lift.
int stackingRank(PanelKind kind) {
    switch (kind) {
    case PanelKind::desktopCover:
        return 0;
    case PanelKind::backgroundDim:
        return 1;
    case PanelKind::border:
        return 2;
    case PanelKind::focus:
        return 3;
    case PanelKind::blurBackground:
        return 4;
    case PanelKind::lift:
        return 5;
    }
    return 0;
}

// Scales a premultiplied pixel by the panel's alpha.
std::uint32_t faded(std::uint32_t pixel, std::uint32_t alpha256) {
    // Two channels are scaled in one multiplication, each with eight free bits above it. The
    // factor goes from 0 to 256, and more would spill into the next channel. For 0xFF804020 and
    // 128, red and blue give 0x00400010, alpha and green 0x7F002000, together 0x7F402010. At 256
    // the pixel comes back unchanged.
    const std::uint32_t rb = ((pixel & 0x00FF00FFu) * alpha256 >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((pixel >> 8) & 0x00FF00FFu) * alpha256) & 0xFF00FF00u;
    return rb | ag;
}

class LayerPanel;

} // namespace

// Every live panel of a factory, so that one made anew can be put back among the others.
struct LayerPanelFactory::Stack {
    std::vector<LayerPanel*> panels;
};

namespace {

class LayerPanel final : public Panel {
public:
    LayerPanel(WaylandDisplay& display, std::function<DesktopCoordinates()> coordinates,
               PanelKind kind, const Rect& frame, double scale, std::uint32_t number,
               std::shared_ptr<const bool> suspended, LayerPanelFactory::Stack& stack)
        : display_(display)
        , coordinates_(std::move(coordinates))
        , kind_(kind)
        , frame_(frame)
        , scale_(scale)
        , number_(number)
        , surface_(
              display,
              [this](std::uint32_t* pixels, int width, int height, int bufferScale) {
                  paint(pixels, width, height, bufferScale);
              },
              [this] { return fade_.runningAt(display_.loop().uptime()); },
              [this] { surfaceClosed(); })
        , suspended_(std::move(suspended))
        , alive_(std::make_shared<bool>(true))
        , stack_(stack) {
        fade_ = AlphaFade::fixed(kind == PanelKind::border || kind == PanelKind::lift ? 1.0 : 0.0);
        stack_.panels.push_back(this);
    }

    ~LayerPanel() override {
        releaseBlur();
        std::erase(stack_.panels, this);
    }

    // Handed in after construction, because the factory's handler needs the panel's address first.
    void setSuspension(Registration registration) { suspension_ = std::move(registration); }

    // The factory's suspension began or ended.
    void suspensionChanged() {
        // The flag already has its new value here. visible_ is left alone while suspended, so a
        // panel ordered front or out in the meantime comes back, or stays away, accordingly.
        if (*suspended_) {
            releaseBlur();
            surface_.destroy();
        } else if (visible_ && !surface_.exists()) {
            makeSurface();
        }
    }

    std::uint32_t windowNumber() const override { return number_; }

    void setFrame(const Rect& frame, double backingScale, bool) override {
        if (frame == frame_ && backingScale == scale_) {
            return;
        }
        frame_ = frame;
        scale_ = backingScale;
        // Moved to another output: its surface is made again there.
        if (surface_.exists() && outputFor() != surface_.output()) {
            makeSurface();
            return;
        }
        redraw();
    }

    // Nothing to set: makeSurface() picks the layer from the panel's kind.
    void setLevel(std::int64_t) override {}

    void setContent(const PanelContent& content) override {
        if (content == content_) {
            return;
        }
        content_ = content;
        // The picture was made from the old content; paint() makes the next one when it needs it.
        picture_.reset();
        redraw();
    }

    void setMask(std::optional<Region> visible) override {
        if (visible == mask_) {
            return;
        }
        // The mask chooses which parts of the picture show, so the picture itself is kept.
        mask_ = std::move(visible);
        redraw();
    }

    double alpha() const override { return currentAlpha(); }

    void setAlpha(double alpha) override {
        // Replaces a fade that is under way. Its completion has been scheduled separately and is
        // not called off here.
        fade_ = AlphaFade::fixed(alpha);
        redraw();
    }

    void animateAlpha(double target, Seconds duration, std::function<void()> completion) override {
        const Seconds now = display_.loop().uptime();
        // Starts from the alpha shown now, so a fade interrupted at 0.6 goes on from 0.6 without a
        // jump. A negative duration counts as 0.
        fade_ = AlphaFade{currentAlpha(), target, now, std::max(duration, 0.0)};
        redraw();
        // Each frame callback draws the next step; the completion follows the fade's end.
        completions_.runAfter(std::max(duration, 0.0), std::move(completion));
    }

    bool isVisible() const override { return visible_; }

    void orderFront() override {
        visible_ = true;
        if (!surface_.exists()) {
            makeSurface();
        } else {
            redraw();
        }
    }

    void orderOut() override {
        // Cleared first, so a remake that surfaceClosed() has already posted finds the panel
        // hidden and does nothing.
        visible_ = false;
        releaseBlur();
        surface_.destroy();
    }

    // Layer surfaces keep to their layer: a panel over a window lies over every window.
    void orderAbove(std::uint32_t) override { orderFront(); }

private:
    // Alpha is worked out from the clock whenever it is asked for, so late or dropped frames do
    // not stretch a fade.
    double currentAlpha() const { return fade_.alphaAt(display_.loop().uptime()); }

    // The output that holds the frame's centre: a frame at x 1800 and 400 wide has its centre at
    // 2000 and so belongs to an output that starts at 1920. When none holds it the first output is
    // taken, and null means there are no outputs.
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

    std::uint32_t layer() const {
        const bool below = kind_ == PanelKind::backgroundDim || kind_ == PanelKind::desktopCover;
        return below ? ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM : ZWLR_LAYER_SHELL_V1_LAYER_TOP;
    }

    // A surface made anew goes on top of its layer, and layer-shell has no restacking: the
    // panels that belong above this one on its layer and output are made anew after it, bottom
    // to top, so the kinds keep their order whatever was shown when.
    void makeSurface() {
        if (!createSurface()) {
            return;
        }
        std::vector<LayerPanel*> above;
        for (LayerPanel* other : stack_.panels) {
            if (other != this && other->surface_.exists() && other->layer() == layer() &&
                other->surface_.output() == surface_.output() &&
                stackingRank(other->kind_) > stackingRank(kind_)) {
                above.push_back(other);
            }
        }
        std::stable_sort(above.begin(), above.end(), [](const LayerPanel* a, const LayerPanel* b) {
            return stackingRank(a->kind_) < stackingRank(b->kind_);
        });
        for (LayerPanel* other : above) {
            other->createSurface();
        }
    }

    bool createSurface() {
        if (*suspended_) {
            return false;
        }
        releaseBlur();
        LayerSurface::Placement placement;
        placement.output = outputFor();
        placement.layer = layer();
        placement.anchor = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        if (!surface_.create(placement)) {
            return false;
        }
        redraw();
        return true;
    }

    // The compositor took the surface away (its output went): made again where the frame lies.
    void surfaceClosed() {
        releaseBlur();
        if (visible_) {
            // Made again from the loop and not inside the surface's own callback. The panel may be
            // destroyed, hidden or shown again before the task runs, so the task checks all three;
            // the weak pointer is tested first because the other checks read members.
            display_.loop().post([this, alive = std::weak_ptr<bool>(alive_)] {
                if (!alive.expired() && visible_ && !surface_.exists()) {
                    makeSurface();
                }
            });
        }
    }

    void redraw() {
        // While hidden or suspended, changes are only stored; makeSurface() draws them when the
        // surface comes back.
        if (visible_ && !*suspended_) {
            // Buffers have whole scales of at least 1: 1.25 becomes 1, 1.5 becomes 2 and 0.4
            // becomes 1.
            surface_.redraw(std::max(1, static_cast<int>(std::lround(scale_))));
        }
    }

    void paint(std::uint32_t* pixels, int width, int height, int bufferScale) {
        const WaylandOutput* output = display_.output(surface_.output());
        const Rect layout =
            (coordinates_ ? coordinates_() : DesktopCoordinates{}).fromScreens(frame_);
        // The frame within the output, in buffer pixels.
        const int left = static_cast<int>(
            std::lround((layout.x - (output ? output->layout.x : 0)) * bufferScale));
        // Top and left are negative when the frame begins above or left of the output. At scale 2,
        // a frame at y 50 on an output that starts at y 0 gets top 100, and one at y -15 gets -30.
        const int top = static_cast<int>(
            std::lround((layout.y - (output ? output->layout.y : 0)) * bufferScale));
        const int frameWidth = static_cast<int>(std::lround(layout.width * bufferScale));
        const int frameHeight = static_cast<int>(std::lround(layout.height * bufferScale));
        const double alpha = std::clamp(currentAlpha(), 0.0, 1.0);
        // Counted in 256ths and not 255ths, so that full alpha is 256 and faded() can divide with
        // a shift; 0.5 gives 128. The clamp above keeps the factor in the range faded() needs.
        const auto alpha256 = static_cast<std::uint32_t>(std::lround(alpha * 256));
        if (alpha256 == 0 || frameWidth <= 0 || frameHeight <= 0) {
            return;
        }
        // A plain colour is filled in directly and needs no picture.
        const auto flat = panelpaint::flatColor(content_);
        if (!flat && !picture_) {
            // Made here because the frame's size in buffer pixels is known only now. It is kept
            // without the alpha, so the steps of a fade reuse it.
            picture_ = content_.lift
                           ? panelpaint::liftPicture(*content_.lift, content_.contentsScale,
                                                     frameWidth, frameHeight)
                           : panelpaint::imagePicture(content_, frameWidth, frameHeight);
        }
        const std::uint32_t colour =
            flat ? faded(panelpaint::premultipliedPixel(*flat), alpha256) : 0;
        const Region visible =
            panelpaint::visibleRegion(content_, mask_, scale_, frameWidth, frameHeight);
        if (content_.blurMaterial) {
            blurBehind(visible, left, top, bufferScale);
        }
        for (const PixelBox& box : visible.boxes()) {
            // Boxes count from the frame's corner and the buffer from the output's, so both ends
            // are clipped to the buffer. With top -30 and a height of 1080, y runs from 30, which
            // is row 0, to at most 1109, which is row 1079.
            for (int y = std::max(box.y1, -top); y < box.y2 && y + top < height; ++y) {
                std::uint32_t* row = pixels + static_cast<std::size_t>(y + top) * width;
                // The same clipping for columns: with left -20 and a width of 1920, x stays
                // between 20 and 1939.
                const int first = std::max(box.x1, -left);
                const int end = std::min(box.x2, width - left);
                if (flat) {
                    // A box wholly outside the buffer leaves end at or before first, and std::fill
                    // must not be given a reversed range.
                    if (end > first) {
                        std::fill(row + first + left, row + end + left, colour);
                    }
                    continue;
                }
                for (int x = first; x < end; ++x) {
                    // The picture may be absent or smaller than the frame; pixels beyond it are
                    // left as they are in the buffer.
                    if (picture_ && x < picture_->width && y < picture_->height) {
                        row[x + left] = faded(
                            picture_->pixels[static_cast<std::size_t>(y) * picture_->width + x],
                            alpha256);
                    }
                }
            }
        }
    }

    // Where the compositor blurs (KWin), it blurs what lies behind the material, in the
    // panel's visible region only, so the sharp windows stay sharp. Set with the pixels it
    // goes with: both take effect at the same commit.
    void blurBehind(const Region& visible, int left, int top, int bufferScale) {
        wl_surface* surface = surface_.surface();
        // A blur object belongs to one surface, so the one made for an earlier surface is given up
        // first.
        if (blurSurface_ != surface) {
            releaseBlur();
        }
        if (!surface || !display_.blurManager()) {
            return;
        }
        // One object serves the surface through all its paints; later ones only replace its
        // region.
        if (!blur_) {
            blur_ = org_kde_kwin_blur_manager_create(display_.blurManager(), surface);
            blurSurface_ = surface;
        }
        wl_region* region = wl_compositor_create_region(display_.compositor());
        for (const PixelBox& box : visible.boxes()) {
            // Buffer pixels of the frame to the surface's logical pixels.
            const int x1 = (box.x1 + left) / bufferScale;
            const int y1 = (box.y1 + top) / bufferScale;
            // The near edges are rounded down and the far ones up, so the blur covers each pixel
            // the box touches. At scale 2 a box from 5 to 9 becomes 2 to 5.
            const int x2 = (box.x2 + left + bufferScale - 1) / bufferScale;
            const int y2 = (box.y2 + top + bufferScale - 1) / bufferScale;
            wl_region_add(region, x1, y1, x2 - x1, y2 - y1);
        }
        org_kde_kwin_blur_set_region(blur_, region);
        org_kde_kwin_blur_commit(blur_);
        // A new region is made at each paint with a blur, so leaving this out would pile them up
        // on the connection.
        wl_region_destroy(region);
    }

    // May be called again with nothing to release. It has to run whenever the surface goes: a new
    // surface can get the old one's address, and the comparison in blurBehind() would then take
    // them for the same.
    void releaseBlur() {
        if (blur_) {
            org_kde_kwin_blur_release(blur_);
            blur_ = nullptr;
        }
        blurSurface_ = nullptr;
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
    LayerSurface surface_;
    DelayedTasks completions_{display_.loop()};
    std::shared_ptr<const bool> suspended_;
    Registration suspension_;
    org_kde_kwin_blur* blur_ = nullptr;
    wl_surface* blurSurface_ = nullptr;
    std::shared_ptr<bool> alive_;
    LayerPanelFactory::Stack& stack_;
};

// Shows nothing, for a factory told no picture.
class NoHudPanel final : public HudPanel {
public:
    void setText(const std::string&) override {}
    void setOrigin(Point) override {}
    void orderFront() override {}
    void orderOut() override {}
    // Stays false even after orderFront().
    bool isVisible() const override { return false; }
};

} // namespace

LayerPanelFactory::LayerPanelFactory(WaylandDisplay& display,
                                     std::function<DesktopCoordinates()> coordinates,
                                     LayerHudPanel::Picture hudPicture)
    : display_(display)
    , coordinates_(std::move(coordinates))
    , hudPicture_(std::move(hudPicture))
    , stack_(std::make_unique<Stack>()) {}

LayerPanelFactory::~LayerPanelFactory() = default;

std::unique_ptr<Panel> LayerPanelFactory::createPanel(PanelKind kind, const Rect& frame,
                                                      double backingScale) {
    auto panel = std::make_unique<LayerPanel>(display_, coordinates_, kind, frame, backingScale,
                                              nextNumber_++, suspended_, *stack_);
    panel->setSuspension(suspensionObservers_.add([p = panel.get()] { p->suspensionChanged(); }));
    return panel;
}

void LayerPanelFactory::setSuspended(bool suspended) {
    if (*suspended_ == suspended) {
        return;
    }
    *suspended_ = suspended;
    // Called after the flag has changed, because each panel reads the flag to learn whether to
    // drop its surface or make it again.
    suspensionObservers_.call();
}

std::unique_ptr<HudPanel> LayerPanelFactory::createHudPanel() {
    // A panel that does nothing spares callers a test for null.
    if (!hudPicture_) {
        return std::make_unique<NoHudPanel>();
    }
    return std::make_unique<LayerHudPanel>(display_, coordinates_, hudPicture_);
}

} // namespace lumenveil
