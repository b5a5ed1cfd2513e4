#include "platform/x11/X11Panel.h"

#include "platform/paint/PanelPainting.h"
#include "platform/x11/PictureUpload.h"
#include "platform/x11/X11PanelHost.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <xcb/shape.h>

namespace lumenveil {
namespace {

// Pictures this large (a full display, a big window's shadow) are drawn and sent on the worker:
// on the main loop they would hold it for milliseconds. Smaller ones stay in step with the
// shape they belong to.
constexpr long kLargePicturePixels = 512 * 512;

// One overlay panel: an override-redirect ARGB window with an empty input shape, so every
// click goes through it, its holes in the bounding shape, and its alpha in the compositor's
// opacity property.
class X11Panel final : public Panel {
public:
    X11Panel(X11PanelHost& host, std::shared_ptr<X11PanelState> state, const Rect& frame,
             double scale)
        : host_(host)
        , tools_(host.tools())
        , c_(tools_.connection)
        , state_(std::move(state)) {
        geometry_ = rootGeometry(frame, scale);
        frame_ = frame;
        scale_ = scale;
        createWindow();
        describe();
        showOpacity();
        state_->coversChanged = [this] {
            applyShape();
            host_.requestFlush();
        };
        state_->destroyedByOthers = [this] { makeWindowAgain(); };
        state_->takenIn = [this] { takenIn(); };
        host_.requestFlush();
    }

    ~X11Panel() override {
        state_->coversChanged = nullptr;
        state_->destroyedByOthers = nullptr;
        state_->takenIn = nullptr;
        host_.panelGone(*state_);
        if (picture_ != XCB_PIXMAP_NONE) {
            xcb_free_pixmap(c_, picture_);
        }
        xcb_destroy_window(c_, state_->window);
        xcb_flush(c_);
    }

    // A window made again after its destruction has a new id, so a number read earlier may no
    // longer name this panel.
    std::uint32_t windowNumber() const override { return state_->window; }

    void setFrame(const Rect& frame, double backingScale, bool /*display*/) override {
        frame_ = frame;
        const Geometry g = rootGeometry(frame, backingScale);
        const bool resized =
            g.width != geometry_.width || g.height != geometry_.height || backingScale != scale_;
        scale_ = backingScale;
        if (g == geometry_) {
            return;
        }
        geometry_ = g;
        const std::uint32_t values[] = {static_cast<std::uint32_t>(g.x),
                                        static_cast<std::uint32_t>(g.y), g.width, g.height};
        xcb_configure_window(c_, state_->window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        // A move alone needs neither a new picture nor a new shape, since both are relative to the
        // window.
        if (resized) {
            drawContent();
            applyShape();
        }
        host_.requestFlush();
    }

    void setLevel(std::int64_t level) override {
        if (level != state_->level) {
            state_->level = level;
            // Marks the place in the stacking as unknown, so that even if the panel is hidden now
            // the next show asks for a restack.
            state_->stacked = false;
            host_.scheduleRestack();
        }
    }

    void setContent(const PanelContent& content) override {
        if (content == content_) {
            return;
        }
        // Only these three fields of the content go into the shape; a new image or colour leaves
        // the bounding shape as it is.
        const bool shapeChanged = content.border != content_.border ||
                                  content.lift != content_.lift ||
                                  content.contentsScale != content_.contentsScale;
        content_ = content;
        drawContent();
        if (shapeChanged) {
            applyShape();
        }
        host_.requestFlush();
    }

    // No region means no mask, while an empty region hides the whole panel.
    void setMask(std::optional<Region> visible) override {
        if (visible == mask_) {
            return;
        }
        mask_ = std::move(visible);
        applyShape();
        host_.requestFlush();
    }

    // Worked out from the fade at this moment, so in the middle of an animation it gives the value
    // on the way and not the target.
    double alpha() const override { return state_->fade.alphaAt(tools_.loop.uptime()); }

    void setAlpha(double alpha) override {
        // Replaces a fade still under way, which therefore does not go on to its old target.
        state_->fade = AlphaFade::fixed(alpha);
        showOpacity();
        host_.requestFlush();
    }

    void animateAlpha(double target, Seconds duration, std::function<void()> completion) override {
        // alpha() is read before the old fade is overwritten, so a new fade takes over without a
        // jump: one interrupted at 0.4 starts again from 0.4. A negative duration counts as 0.
        state_->fade = AlphaFade{alpha(), target, tools_.loop.uptime(), std::max(duration, 0.0)};
        if (duration > 0) {
            tools_.fades.animate(state_);
        } else {
            showOpacity();
            host_.requestFlush();
        }
        // The completion is handed over even when the duration is 0 and is not called from here,
        // so callers need not expect it inside animateAlpha itself.
        tools_.fades.keepCompletion(std::max(duration, 0.0), std::move(completion));
    }

    bool isVisible() const override { return state_->wantsVisible; }

    void orderFront() override {
        // Drops the window the panel was tied to, so the level decides its place again.
        state_->above.reset();
        show();
    }

    void orderOut() override {
        // Cleared even if the window is not mapped: without a compositor a wanted panel is
        // unmapped, and it would otherwise appear once a compositor starts.
        state_->wantsVisible = false;
        state_->stacked = false;
        if (state_->mapped) {
            xcb_unmap_window(c_, state_->window);
            state_->mapped = false;
            host_.requestFlush();
        }
    }

    void orderAbove(std::uint32_t windowID) override {
        state_->above = windowID;
        show();
    }

private:
    struct Geometry {
        std::int16_t x = 0;
        std::int16_t y = 0;
        std::uint16_t width = 1;
        std::uint16_t height = 1;
        bool operator==(const Geometry&) const = default;
    };

    void createWindow() {
        state_->window = xcb_generate_id(c_);
        // Its own destruction is heard whether or not other windows are watched.
        const std::uint32_t values[] = {0, 0, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY, tools_.colormap};
        xcb_create_window(c_, 32, state_->window, tools_.root, geometry_.x, geometry_.y,
                          geometry_.width, geometry_.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          tools_.visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                              XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                          values);
        // Click-through: an empty input shape.
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             state_->window, 0, 0, 0, nullptr);
        host_.windowMade(*state_);
        state_->followed = false;
        if (host_.compositing()) {
            tools_.intake.watch(state_);
        }
    }

    // The compositor follows the window now. The opacity is written again, a change it sees
    // (one written before it took the window in may never have reached it), and a panel held
    // back until then shows; the opacity reaches the compositor before the map does.
    void takenIn() {
        state_->opacityKnown = false;
        showOpacity();
        if (state_->wantsVisible) {
            map();
        }
        host_.requestFlush();
    }

    // Any client may destroy any window: the panel is made again as it was, and shown again
    // if it showed.
    void makeWindowAgain() {
        // The pixmap belongs to the connection and not to the window, so it survived and has to be
        // freed here.
        if (picture_ != XCB_PIXMAP_NONE) {
            xcb_free_pixmap(c_, picture_);
            picture_ = XCB_PIXMAP_NONE;
        }
        // With the size at 0 drawContent cannot take the lost picture for one still on show.
        pictureWidth_ = pictureHeight_ = 0;
        state_->mapped = false;
        state_->managed = false;
        state_->stacked = false;
        // The opacity property went with the old window, so the value last sent says nothing about
        // the new one.
        state_->opacityKnown = false;
        createWindow();
        describe();
        drawContent();
        applyShape();
        showOpacity();
        // Mapped last, when content, shape and opacity are set, so the bare window never shows.
        if (state_->wantsVisible) {
            show();
        }
        host_.requestFlush();
    }

    // The origin from toRoot is only rounded, while the size is multiplied by the scale: a width
    // of 100.3 at scale 2 is 200.6 and becomes 201. A size of 0 becomes 1, since X refuses windows
    // without area, and 32767 is the upper bound.
    Geometry rootGeometry(const Rect& frame, double scale) const {
        const Rect r = host_.toRoot(frame);
        auto pixels = [scale](double v) { return std::lround(v * scale); };
        return Geometry{static_cast<std::int16_t>(std::lround(r.x)),
                        static_cast<std::int16_t>(std::lround(r.y)),
                        static_cast<std::uint16_t>(std::clamp<long>(pixels(r.width), 1, 32767)),
                        static_cast<std::uint16_t>(std::clamp<long>(pixels(r.height), 1, 32767))};
    }

    void show() {
        state_->wantsVisible = true;
        state_->serial = host_.nextSerial();
        map();
    }

    void map() {
        if (!state_->mapped && host_.mayMap(*state_)) {
            stackedAbove_ = state_->above;
            host_.mapPanel(*state_);
        }
        // The restack asks the server for the stacking order only when it is not known to
        // be right: after a change of this panel's order, or a window raised above it.
        if (state_->mapped && (!state_->stacked || state_->above != stackedAbove_)) {
            stackedAbove_ = state_->above;
            host_.scheduleRestack();
        }
        host_.requestFlush();
    }

    // Class, type and hints, so compositors can tell the panels apart and leave them alone.
    void describe() {
        const xcb::Atoms& atoms = tools_.atoms;
        const bool blur = state_->kind == PanelKind::blurBackground;
        // WM_CLASS holds two strings, instance and class, each ended by a null. The lengths are
        // given because a plain literal would stop at the first null: 14 letters and a null,
        // twice, make 30, and 9 letters and a null, twice, make 20.
        const std::string name = blur ? std::string("lumenveil-blur\0lumenveil-blur\0", 30)
                                      : std::string("lumenveil\0Lumenveil\0", 20);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(name.size()),
                            name.data());
        const std::string title = "Lumenveil overlay";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()),
                            title.data());
        const xcb_atom_t type = atoms.netWmWindowTypeNotification;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window, atoms.netWmWindowType,
                            XCB_ATOM_ATOM, 32, 1, &type);
        const std::uint32_t noShadow = 0;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window, atoms.comptonShadow,
                            XCB_ATOM_CARDINAL, 32, 1, &noShadow);
        // The whole window for now, as no shape is set yet; applyShape publishes the visible part
        // later.
        if (blur) {
            publishBlurRegion({xcb_rectangle_t{0, 0, geometry_.width, geometry_.height}});
        }
    }

    // Where KWin blurs behind the panel: the panel's visible rectangles. An empty region would
    // mean the whole window, holes and all, so the sharp windows would be blurred too.
    void publishBlurRegion(const std::vector<xcb_rectangle_t>& boxes) {
        // Each rectangle becomes four 32-bit numbers in window coordinates: one at 10,20 of size
        // 300 by 40 is sent as 10, 20, 300, 40.
        std::vector<std::uint32_t> region;
        region.reserve(boxes.size() * 4);
        for (const auto& box : boxes) {
            region.insert(region.end(), {static_cast<std::uint32_t>(box.x),
                                         static_cast<std::uint32_t>(box.y), box.width, box.height});
        }
        if (region.empty()) {
            // Nothing shows: a zero-sized rectangle, since no rectangle at all means everything.
            region = {0, 0, 0, 0};
        }
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window,
                            tools_.atoms.kdeNetWmBlurBehindRegion, XCB_ATOM_CARDINAL, 32,
                            static_cast<std::uint32_t>(region.size()), region.data());
    }

    // Static and given all it needs, so the worker can run it without touching the panel. A lift
    // takes precedence over an image.
    static std::optional<Image> drawPicture(const PanelContent& content, int width, int height) {
        if (content.lift) {
            return panelpaint::liftPicture(*content.lift, content.contentsScale, width, height);
        }
        return panelpaint::imagePicture(content, width, height);
    }

    void drawContent() {
        const int width = geometry_.width;
        const int height = geometry_.height;
        // Whatever was asked for before is out of date now.
        const std::uint64_t generation = ++pictureGeneration_;
        const bool wantsPicture = content_.lift || content_.image;
        // A picture of 600 by 400 has 240000 pixels, below the limit of 262144, and is drawn here
        // at once; one of 1920 by 1080 has 2073600 and goes to the worker.
        if (wantsPicture && long{width} * height >= kLargePicturePixels &&
            tools_.pictures.available()) {
            // The previous picture stays on show meanwhile if it still fits; else the colour.
            if (pictureWidth_ != width || pictureHeight_ != height) {
                showColour();
                // A new background is not painted by itself. Clearing repaints the window from it,
                // and a width and height of 0 mean up to the far edges.
                xcb_clear_area(c_, 0, state_->window, 0, 0, 0, 0);
            }
            // The worker draws from its own copy of the content, so later setters cannot change it
            // meanwhile. The second function returns true only if the panel has taken over the
            // pixmap, which it then frees itself.
            tools_.pictures.send(
                state_->window,
                [content = content_, width, height] { return drawPicture(content, width, height); },
                [this, alive = std::weak_ptr<bool>(alive_), generation, width,
                 height](xcb_pixmap_t pixmap) {
                    // The alive check has to come first, since after the panel's end even
                    // pictureGeneration_ cannot be read. A differing generation means the content
                    // or size was drawn anew after this request.
                    if (alive.expired() || generation != pictureGeneration_) {
                        return false;
                    }
                    if (pixmap == XCB_PIXMAP_NONE) {
                        showColour();
                    } else {
                        showPicture(pixmap, width, height);
                    }
                    xcb_clear_area(c_, 0, state_->window, 0, 0, 0, 0);
                    host_.requestFlush();
                    return pixmap != XCB_PIXMAP_NONE;
                });
            return;
        }
        // A picture that cannot be drawn falls back to the flat colour, as does content without
        // one.
        if (auto picture = wantsPicture ? drawPicture(content_, width, height) : std::nullopt) {
            showPicture(uploadPicture(c_, state_->window, *picture), width, height);
        } else {
            showColour();
        }
        xcb_clear_area(c_, 0, state_->window, 0, 0, 0, 0);
    }

    // Takes ownership of the pixmap. The old one is freed only after the window has its new
    // background, and the size is kept so drawContent can tell whether the picture still fits.
    void showPicture(xcb_pixmap_t pixmap, int width, int height) {
        xcb_change_window_attributes(c_, state_->window, XCB_CW_BACK_PIXMAP, &pixmap);
        if (picture_ != XCB_PIXMAP_NONE) {
            xcb_free_pixmap(c_, picture_);
        }
        picture_ = pixmap;
        pictureWidth_ = width;
        pictureHeight_ = height;
    }

    // The flat colour of the content; for a picture not yet drawn, its background and tint.
    void showColour() {
        if (picture_ != XCB_PIXMAP_NONE) {
            xcb_free_pixmap(c_, picture_);
            picture_ = XCB_PIXMAP_NONE;
        }
        pictureWidth_ = pictureHeight_ = 0;
        PanelContent flat = content_;
        flat.image.reset();
        const auto color = content_.lift ? std::nullopt : panelpaint::flatColor(flat);
        // Compositors expect colour already multiplied by alpha. With no flat colour, or with a
        // lift whose picture is still missing, the fallback has zero alpha and the window is fully
        // transparent.
        const std::uint32_t pixel =
            panelpaint::premultipliedPixel(color.value_or(Color{0, 0, 0, 0}));
        xcb_change_window_attributes(c_, state_->window, XCB_CW_BACK_PIXEL, &pixel);
    }

    // Builds the visible part as the mask cut with the border or lift shape, less the covers. No
    // value at the end means an unshaped window, which differs from an empty region, where nothing
    // shows.
    void applyShape() {
        std::optional<Region> shape = mask_;
        // The ring's height is given in points: 1200 pixels at scale 2 are 600. The lower bound of
        // 0.01 keeps a scale of 0 from dividing by zero.
        const double panelHeight = geometry_.height / std::max(scale_, 0.01);
        std::optional<Region> own;
        if (content_.border) {
            own = panelpaint::borderRing(*content_.border, content_.contentsScale, panelHeight);
        } else if (content_.lift) {
            own = panelpaint::liftShape(*content_.lift, content_.contentsScale, geometry_.width,
                                        geometry_.height);
        }
        if (own) {
            shape = shape ? (*shape & *own) : *own;
        }
        if (!state_->covers.empty()) {
            // Covers need something to be cut from, so a panel without a shape starts as its full
            // rectangle. They are in root coordinates and are shifted by the panel's origin: with
            // the panel at x 100, a cover at x 150 starts at 50 inside it.
            shape = shape.value_or(Region::fromRect(Rect{0, 0, static_cast<double>(geometry_.width),
                                                         static_cast<double>(geometry_.height)}));
            for (const xcb_rectangle_t& cover : state_->covers) {
                *shape -= Region::fromRect(Rect{static_cast<double>(cover.x - geometry_.x),
                                                static_cast<double>(cover.y - geometry_.y),
                                                static_cast<double>(cover.width),
                                                static_cast<double>(cover.height)});
            }
        }
        const bool blur = state_->kind == PanelKind::blurBackground;
        if (!shape) {
            // Setting no pixmap removes the bounding shape, so the whole window shows again.
            xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, state_->window, 0, 0,
                           XCB_PIXMAP_NONE);
            if (blur) {
                publishBlurRegion({xcb_rectangle_t{0, 0, geometry_.width, geometry_.height}});
            }
            return;
        }
        // The banded ordering promises the server boxes sorted by y and then x in rows of equal
        // height, so shapeRectangles has to deliver them that way. An empty list hides the window.
        const auto boxes = shapeRectangles(*shape);
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_YX_BANDED, state_->window, 0, 0,
                             static_cast<std::uint32_t>(boxes.size()), boxes.data());
        if (blur) {
            publishBlurRegion(boxes);
        }
        if (host_.compositorMissesShapeChanges()) {
            showShapeToCompositor();
        }
    }

    // A compositor that repaints a shaped window only when its extents change (marco's) would
    // keep showing the old hole: a resize by a pixel and back, which it does follow, makes it
    // repaint the window's old and new extents. Both reach it before its next frame.
    void showShapeToCompositor() {
        // A width of 800 goes to 799 and back to 800. A width of 1 stays 1, because a width of 0
        // is an error.
        const std::uint32_t narrower[] = {
            static_cast<std::uint32_t>(std::max(1, static_cast<int>(geometry_.width) - 1))};
        const std::uint32_t width[] = {static_cast<std::uint32_t>(geometry_.width)};
        xcb_configure_window(c_, state_->window, XCB_CONFIG_WINDOW_WIDTH, narrower);
        xcb_configure_window(c_, state_->window, XCB_CONFIG_WINDOW_WIDTH, width);
    }

    void showOpacity() { tools_.fades.showNow(*state_); }

    X11PanelHost& host_;
    const X11PanelTools& tools_;
    xcb_connection_t* c_;
    // Shared with the host's list and the fades, which see changes made here without being told.
    std::shared_ptr<X11PanelState> state_;
    Rect frame_;
    double scale_ = 1;
    Geometry geometry_;
    PanelContent content_;
    std::optional<Region> mask_;
    // Owned by the panel, and none while a flat colour shows.
    xcb_pixmap_t picture_ = XCB_PIXMAP_NONE;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    // Counts the pictures asked for: one drawn in the background shows only if still the last.
    std::uint64_t pictureGeneration_ = 0;
    // The target for which a place was last asked; if above differs from it, the panel has to be
    // restacked although stacked is set.
    std::optional<std::uint32_t> stackedAbove_;
    // Its weak copies in waiting callbacks expire with the panel and tell them not to touch it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<Panel> makeX11Panel(X11PanelHost& host, std::shared_ptr<X11PanelState> state,
                                    const Rect& frame, double backingScale) {
    return std::make_unique<X11Panel>(host, std::move(state), frame, backingScale);
}

} // namespace lumenveil
