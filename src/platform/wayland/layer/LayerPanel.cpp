#include "platform/wayland/layer/LayerPanel.h"

#include "base/Easing.h"
#include "base/Image.h"
#include "kde-blur-client-protocol.h"
#include "platform/paint/PanelPainting.h"
#include "platform/wayland/layer/LayerPieces.h"
#include "platform/wayland/layer/LayerSurface.h"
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
               const LayerPanelFactory::WindowsAbove& windowsAbove,
               const LayerPanelDrawing& drawing, PanelKind kind, const Rect& frame, double scale,
               std::uint32_t number, std::shared_ptr<const bool> suspended,
               LayerPanelFactory::Stack& stack)
        : display_(display)
        , coordinates_(std::move(coordinates))
        , windowsAbove_(windowsAbove)
        , drawing_(drawing)
        , kind_(kind)
        , frame_(frame)
        , scale_(scale)
        , number_(number)
        , suspended_(std::move(suspended))
        , alive_(std::make_shared<bool>(true))
        , stack_(stack) {
        fade_ = AlphaFade::fixed(followsAWindow() ? 1.0 : 0.0);
        stack_.panels.push_back(this);
    }

    ~LayerPanel() override {
        parts_.clear();
        std::erase(stack_.panels, this);
    }

    void setSuspension(Registration registration) { suspension_ = std::move(registration); }

    // The factory's suspension began or ended.
    void suspensionChanged() {
        if (*suspended_) {
            parts_.clear();
        } else if (visible_) {
            placeParts();
        }
    }

    std::uint32_t windowNumber() const override { return number_; }

    void setFrame(const Rect& frame, double backingScale, bool) override {
        if (frame == frame_ && backingScale == scale_) {
            return;
        }
        // A picture is made at the frame's size.
        if (frame.width != frame_.width || frame.height != frame_.height ||
            backingScale != scale_) {
            picture_.reset();
            liftPainting_.reset();
        }
        ++pictureVersion_;
        frame_ = frame;
        scale_ = backingScale;
        // Moved onto other outputs: its surfaces are made there, and those left go.
        if (visible_) {
            placeParts();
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
        liftPainting_.reset();
        ++pictureVersion_;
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

    void orderFront() override { show({}); }

    void orderOut() override {
        visible_ = false;
        parts_.clear();
    }

    // A layer lies over every window. Only the border goes above a window of the compositor's
    // (the lift goes above our blur panel, which the order on the layer puts it over already):
    // it leaves out the windows shown above that one.
    void orderAbove(std::uint32_t windowID) override {
        show(kind_ == PanelKind::border && windowsAbove_ ? windowsAbove_(windowID)
                                                         : std::vector<Rect>{});
    }

private:
    // One output's share of the panel: its surface there, the pieces inside it and the blur set
    // on it.
    struct Part {
        Part(LayerPanel& panel, wl_output* where)
            : output(where)
            , surface(
                  panel.display_,
                  [&panel, this](std::uint32_t* pixels, int width, int height, int bufferScale) {
                      panel.paint(*this, pixels, width, height, bufferScale);
                  },
                  [&panel] { return panel.fade_.runningAt(panel.display_.loop().uptime()); },
                  [&panel, this] { panel.partClosed(*this); },
                  [&panel, this](int width, int height, int bufferScale) {
                      return panel.arrange(*this, width, height, bufferScale);
                  })
            , pieces(panel.display_) {}
        ~Part() { releaseBlur(); }
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;

        void releaseBlur() {
            if (blur) {
                org_kde_kwin_blur_release(blur);
                blur = nullptr;
            }
            blurSurface = nullptr;
        }

        wl_output* output;
        LayerSurface surface;
        LayerPieces pieces;
        org_kde_kwin_blur* blur = nullptr;
        wl_surface* blurSurface = nullptr;
    };

    double currentAlpha() const { return fade_.alphaAt(display_.loop().uptime()); }

    bool followsAWindow() const { return kind_ == PanelKind::border || kind_ == PanelKind::lift; }

    DesktopCoordinates coordinates() const {
        return coordinates_ ? coordinates_() : DesktopCoordinates{};
    }

    // The frame in the layout.
    Rect layoutFrame() const { return coordinates().fromScreens(frame_); }

    // A surface made anew draws itself; one already there only when what it leaves out changed.
    void show(std::vector<Rect> covered) {
        visible_ = true;
        placeParts();
        if (covered != covered_) {
            covered_ = std::move(covered);
            redraw();
        }
    }

    // A display's panel lies on the output its frame's centre lies on; a panel that follows a
    // window lies on every output the frame touches. One on none goes to the first output.
    std::vector<wl_output*> outputsWanted() const {
        const Rect layout = layoutFrame();
        std::vector<wl_output*> wanted;
        const WaylandOutput* first = nullptr;
        const Point centre{layout.x + layout.width / 2, layout.y + layout.height / 2};
        for (const WaylandOutput* output : display_.outputs()) {
            first = first ? first : output;
            if (followsAWindow() ? output->layout.intersects(layout)
                                 : output->layout.contains(centre)) {
                wanted.push_back(output->output);
                if (!followsAWindow()) {
                    break;
                }
            }
        }
        if (wanted.empty() && first) {
            wanted.push_back(first->output);
        }
        return wanted;
    }

    std::uint32_t layer() const {
        const bool below = kind_ == PanelKind::backgroundDim || kind_ == PanelKind::desktopCover;
        return below ? ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM : ZWLR_LAYER_SHELL_V1_LAYER_TOP;
    }

    Part* partOn(wl_output* output) const {
        for (const auto& part : parts_) {
            if (part->output == output) {
                return part.get();
            }
        }
        return nullptr;
    }

    // Makes a surface on every output wanted that lacks one, and drops the parts on the others.
    void placeParts() {
        if (*suspended_) {
            return;
        }
        const std::vector<wl_output*> wanted = outputsWanted();
        std::erase_if(parts_, [&](const auto& part) {
            return std::find(wanted.begin(), wanted.end(), part->output) == wanted.end();
        });
        for (wl_output* output : wanted) {
            Part* part = partOn(output);
            if (!part) {
                parts_.push_back(std::make_unique<Part>(*this, output));
                part = parts_.back().get();
            }
            if (!part->surface.exists()) {
                makeSurface(*part);
            }
        }
    }

    // A surface made anew goes on top of its layer, and layer-shell has no restacking: the
    // panels that belong above this one on its layer and output are made anew after it, bottom
    // to top, so the kinds keep their order whatever was shown when.
    void makeSurface(Part& part) {
        if (!createSurface(part)) {
            return;
        }
        std::vector<std::pair<LayerPanel*, Part*>> above;
        for (LayerPanel* other : stack_.panels) {
            Part* theirs = other != this ? other->partOn(part.output) : nullptr;
            if (theirs && theirs->surface.exists() && other->layer() == layer() &&
                stackingRank(other->kind_) > stackingRank(kind_)) {
                above.emplace_back(other, theirs);
            }
        }
        std::stable_sort(above.begin(), above.end(), [](const auto& a, const auto& b) {
            return stackingRank(a.first->kind_) < stackingRank(b.first->kind_);
        });
        for (const auto& [other, theirs] : above) {
            other->createSurface(*theirs);
        }
    }

    bool createSurface(Part& part) {
        part.releaseBlur();
        part.pieces.forget();
        LayerSurface::Placement placement;
        placement.output = part.output;
        placement.layer = layer();
        placement.anchor = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        if (!part.surface.create(placement)) {
            return false;
        }
        part.surface.redraw(bufferScale());
        return true;
    }

    // The compositor took a surface away (its output went): made again where the frame lies.
    void partClosed(Part& part) {
        part.releaseBlur();
        part.pieces.forget();
        if (visible_) {
            display_.loop().post([this, alive = std::weak_ptr<bool>(alive_)] {
                if (!alive.expired() && visible_) {
                    placeParts();
                }
            });
        }
    }

    int bufferScale() const { return std::max(1, static_cast<int>(std::lround(scale_))); }

    void redraw() {
        if (visible_ && !*suspended_) {
            for (const auto& part : parts_) {
                part->surface.redraw(bufferScale());
            }
        }
    }

    // Where the frame lies on a part's output, in buffer pixels, and how much of it shows.
    struct Placing {
        int left = 0;
        int top = 0;
        int frameWidth = 0;
        int frameHeight = 0;
        std::uint32_t alpha256 = 0;
        bool showsNothing() const { return alpha256 == 0 || frameWidth <= 0 || frameHeight <= 0; }
    };

    Placing placingOn(const Part& part, int bufferScale) const {
        const WaylandOutput* output = display_.output(part.output);
        const Rect layout = layoutFrame();
        Placing p;
        p.left = static_cast<int>(
            std::lround((layout.x - (output ? output->layout.x : 0)) * bufferScale));
        p.top = static_cast<int>(
            std::lround((layout.y - (output ? output->layout.y : 0)) * bufferScale));
        p.frameWidth = static_cast<int>(std::lround(layout.width * bufferScale));
        p.frameHeight = static_cast<int>(std::lround(layout.height * bufferScale));
        const double alpha = std::clamp(currentAlpha(), 0.0, 1.0);
        p.alpha256 = static_cast<std::uint32_t>(std::lround(alpha * 256));
        return p;
    }

    // The panel's picture when it shows one, at the frame's size: an image made whole, the
    // lift's shadow painted where it shows (it is mostly clear).
    void makePicture(const Placing& p) {
        if (panelpaint::flatColor(content_) || picture_ || liftPainting_) {
            return;
        }
        if (content_.lift) {
            liftPainting_.emplace(*content_.lift, content_.contentsScale, p.frameWidth,
                                  p.frameHeight);
        } else {
            picture_ = panelpaint::imagePicture(content_, p.frameWidth, p.frameHeight);
        }
    }

    // The pixels of the frame that show (frame pixels): the mask and what the panel's shape
    // leaves out, without the windows over the one the border goes above.
    Region visibleOn(const Placing& p, int bufferScale) const {
        const DesktopCoordinates placing = coordinates();
        const Rect layout = placing.fromScreens(frame_);
        Region visible =
            panelpaint::visibleRegion(content_, mask_, scale_, p.frameWidth, p.frameHeight);
        for (const Rect& window : covered_) {
            const Rect r = placing.fromWindowList(window);
            visible -= Region::fromRect(Rect{(r.x - layout.x) * bufferScale,
                                             (r.y - layout.y) * bufferScale, r.width * bufferScale,
                                             r.height * bufferScale});
        }
        return visible;
    }

    // Paints the picture's area (frame pixels), faded: `pixels` is the area's top left pixel in
    // a buffer of `stride` pixels a row, every pixel zero.
    void paintPicture(const PixelBox& area, std::uint32_t* pixels, int stride,
                      std::uint32_t alpha256) const {
        if (liftPainting_) {
            liftPainting_->paint(area, pixels, stride);
            if (alpha256 >= 256) {
                return;
            }
        }
        for (int y = area.y1; y < area.y2; ++y, pixels += stride) {
            for (int x = area.x1; x < area.x2; ++x) {
                std::uint32_t& pixel = pixels[x - area.x1];
                if (liftPainting_) {
                    pixel = alpha256 >= 256 ? pixel : faded(pixel, alpha256);
                } else if (picture_ && x >= 0 && y >= 0 && x < picture_->width &&
                           y < picture_->height) {
                    pixel =
                        faded(picture_->pixels[static_cast<std::size_t>(y) * picture_->width + x],
                              alpha256);
                }
            }
        }
    }

    void paint(Part& part, std::uint32_t* pixels, int width, int height, int bufferScale) {
        const Placing p = placingOn(part, bufferScale);
        if (p.showsNothing()) {
            return;
        }
        const int left = p.left;
        const int top = p.top;
        const auto flat = panelpaint::flatColor(content_);
        makePicture(p);
        const std::uint32_t colour =
            flat ? faded(panelpaint::premultipliedPixel(*flat), p.alpha256) : 0;
        const Region visible = visibleOn(p, bufferScale);
        if (content_.blurMaterial) {
            blurBehind(part, visible, left, top, bufferScale);
        }
        for (const PixelBox& box : visible.boxes()) {
            // The box within the buffer, in frame pixels.
            const PixelBox inside{std::max(box.x1, -left), std::max(box.y1, -top),
                                  std::min(box.x2, width - left), std::min(box.y2, height - top)};
            if (inside.x1 >= inside.x2 || inside.y1 >= inside.y2) {
                continue;
            }
            std::uint32_t* corner =
                pixels + static_cast<std::size_t>(inside.y1 + top) * width + inside.x1 + left;
            if (!flat) {
                paintPicture(inside, corner, width, p.alpha256);
                continue;
            }
            for (int y = inside.y1; y < inside.y2; ++y, corner += width) {
                std::fill(corner, corner + (inside.x2 - inside.x1), colour);
            }
        }
    }

    // Draws the part as pieces (see LayerPieces); false where it cannot, and it is painted.
    bool arrange(Part& part, int width, int height, int bufferScale) {
        if (!drawing_.pieces || !display_.subcompositor() || !display_.viewporter()) {
            return false;
        }
        const auto flat = panelpaint::flatColor(content_);
        LayerPieces::Look look;
        if (flat) {
            look.fill = LayerPieces::Fill::colour;
        } else if (content_.lift) {
            look.fill = LayerPieces::Fill::painted;
        } else if (drawing_.cropsPictures) {
            look.fill = LayerPieces::Fill::picture;
        } else {
            return false;
        }
        const int outputWidth = width * bufferScale;
        const int outputHeight = height * bufferScale;
        const Placing p = placingOn(part, bufferScale);
        wl_surface* surface = part.surface.surface();
        if (p.showsNothing()) {
            part.pieces.show(surface, Region(), bufferScale, look, outputWidth, outputHeight);
            return true;
        }
        makePicture(p);
        const Region visible = visibleOn(p, bufferScale);
        if (content_.blurMaterial) {
            blurBehind(part, visible, p.left, p.top, bufferScale);
        }
        look.pixel = flat ? faded(panelpaint::premultipliedPixel(*flat), p.alpha256) : 0;
        look.picture = pictureVersion_ * 257 + p.alpha256;
        look.paint = [this, p](const PixelBox& area, std::uint32_t* pixels, int stride) {
            paintPicture(
                PixelBox{area.x1 - p.left, area.y1 - p.top, area.x2 - p.left, area.y2 - p.top},
                pixels, stride, p.alpha256);
        };
        const Region onOutput = visible.translated(p.left, p.top) &
                                Region::fromRect(Rect{0, 0, static_cast<double>(outputWidth),
                                                      static_cast<double>(outputHeight)});
        part.pieces.show(surface, onOutput, bufferScale, look, outputWidth, outputHeight);
        return true;
    }

    // Where the compositor blurs (KWin), it blurs what lies behind the material, in the
    // panel's visible region only, so the sharp windows stay sharp. Set with the pixels it
    // goes with: both take effect at the same commit.
    void blurBehind(Part& part, const Region& visible, int left, int top, int bufferScale) {
        wl_surface* surface = part.surface.surface();
        if (part.blurSurface != surface) {
            part.releaseBlur();
        }
        if (!surface || !display_.blurManager()) {
            return;
        }
        if (!part.blur) {
            part.blur = org_kde_kwin_blur_manager_create(display_.blurManager(), surface);
            part.blurSurface = surface;
        }
        wl_region* region = wl_compositor_create_region(display_.compositor());
        for (const PixelBox& box : visible.boxes()) {
            // Buffer pixels of the frame to the surface's logical pixels.
            const int x1 = (box.x1 + left) / bufferScale;
            const int y1 = (box.y1 + top) / bufferScale;
            const int x2 = (box.x2 + left + bufferScale - 1) / bufferScale;
            const int y2 = (box.y2 + top + bufferScale - 1) / bufferScale;
            wl_region_add(region, x1, y1, x2 - x1, y2 - y1);
        }
        org_kde_kwin_blur_set_region(part.blur, region);
        org_kde_kwin_blur_commit(part.blur);
        wl_region_destroy(region);
    }

    WaylandDisplay& display_;
    std::function<DesktopCoordinates()> coordinates_;
    const LayerPanelFactory::WindowsAbove& windowsAbove_;
    const LayerPanelDrawing& drawing_;
    PanelKind kind_;
    Rect frame_;
    double scale_;
    std::uint32_t number_;
    PanelContent content_;
    std::optional<Region> mask_;
    // The frames of the windows over the one the border goes above (window-list coordinates).
    std::vector<Rect> covered_;
    std::optional<Image> picture_;
    std::optional<panelpaint::LiftPainting> liftPainting_;
    // Counts the pictures made, so that one uploaded is known for the one shown.
    std::uint64_t pictureVersion_ = 0;
    AlphaFade fade_ = AlphaFade::fixed(0);
    bool visible_ = false;
    std::vector<std::unique_ptr<Part>> parts_;
    DelayedTasks completions_{display_.loop()};
    std::shared_ptr<const bool> suspended_;
    Registration suspension_;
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
    bool isVisible() const override { return false; }
};

} // namespace

LayerPanelFactory::LayerPanelFactory(WaylandDisplay& display,
                                     std::function<DesktopCoordinates()> coordinates,
                                     LayerHudPanel::Picture hudPicture, WindowsAbove windowsAbove,
                                     LayerPanelDrawing drawing)
    : display_(display)
    , coordinates_(std::move(coordinates))
    , hudPicture_(std::move(hudPicture))
    , windowsAbove_(std::move(windowsAbove))
    , drawing_(drawing)
    , stack_(std::make_unique<Stack>()) {}

LayerPanelFactory::~LayerPanelFactory() = default;

std::unique_ptr<Panel> LayerPanelFactory::createPanel(PanelKind kind, const Rect& frame,
                                                      double backingScale) {
    auto panel =
        std::make_unique<LayerPanel>(display_, coordinates_, windowsAbove_, drawing_, kind, frame,
                                     backingScale, nextNumber_++, suspended_, *stack_);
    panel->setSuspension(suspensionObservers_.add([p = panel.get()] { p->suspensionChanged(); }));
    return panel;
}

void LayerPanelFactory::setSuspended(bool suspended) {
    if (*suspended_ == suspended) {
        return;
    }
    *suspended_ = suspended;
    suspensionObservers_.call();
}

std::unique_ptr<HudPanel> LayerPanelFactory::createHudPanel() {
    if (!hudPicture_) {
        return std::make_unique<NoHudPanel>();
    }
    return std::make_unique<LayerHudPanel>(display_, coordinates_, hudPicture_);
}

} // namespace lumenveil
