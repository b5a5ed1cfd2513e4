#include "platform/x11/X11PanelFactory.h"

#include "base/Easing.h"
#include "platform/WindowServer.h"
#include "platform/x11/PanelPainting.h"
#include "platform/x11/QtHudPanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <xcb/shape.h>

namespace lumenveil {

// What the factory and a panel share; it outlives the panel while a fade-out completes.
struct X11PanelState {
    xcb_window_t window = XCB_WINDOW_NONE;
    PanelKind kind = PanelKind::focus;
    // The strength display: a window of its own kind that is only stacked here.
    bool external = false;
    std::int64_t level = 0;
    bool wantsVisible = false;
    bool mapped = false;
    // Ordered above a window (its number) rather than in front of its level.
    std::optional<std::uint32_t> above;
    std::uint64_t serial = 0;
    // Fades.
    double startAlpha = 0;
    double targetAlpha = 0;
    Seconds animationStart = 0;
    Seconds animationDuration = 0;
    std::uint32_t shownOpacity = 0;
    bool opacityKnown = false;
    // The last restack placed it; cleared when anything may have moved it.
    bool stacked = false;
};

namespace {

constexpr std::int64_t kHudLevel = windowlevel::status + 2;

xcb_visualid_t argbVisual(const xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) {
            continue;
        }
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                return visuals.data->visual_id;
            }
        }
    }
    return 0;
}

double alphaAt(const X11PanelState& s, Seconds now) {
    if (s.animationDuration <= 0) {
        return s.targetAlpha;
    }
    const double t = (now - s.animationStart) / s.animationDuration;
    return s.startAlpha + (s.targetAlpha - s.startAlpha) * easeInEaseOut(t);
}

// Sets the opacity the alpha at that time asks for, when it is not the one shown already.
void showAlpha(X11PanelFactory& factory, X11PanelState& state, Seconds now) {
    const double a = std::clamp(alphaAt(state, now), 0.0, 1.0);
    const auto opacity = static_cast<std::uint32_t>(std::lround(a * 0xffffffffu));
    if (state.opacityKnown && opacity == state.shownOpacity) {
        return;
    }
    state.opacityKnown = true;
    state.shownOpacity = opacity;
    xcb_change_property(factory.connection(), XCB_PROP_MODE_REPLACE, state.window,
                        factory.atoms()["_NET_WM_WINDOW_OPACITY"], XCB_ATOM_CARDINAL, 32, 1,
                        &opacity);
}

std::vector<xcb_rectangle_t> rectangles(const Region& region) {
    std::vector<xcb_rectangle_t> result;
    for (const PixelBox& box : region.boxes()) {
        result.push_back(xcb_rectangle_t{static_cast<std::int16_t>(box.x1),
                                         static_cast<std::int16_t>(box.y1),
                                         static_cast<std::uint16_t>(box.x2 - box.x1),
                                         static_cast<std::uint16_t>(box.y2 - box.y1)});
    }
    return result;
}

class X11Panel final : public Panel {
public:
    X11Panel(X11PanelFactory& factory, std::shared_ptr<X11PanelState> state, const Rect& frame,
             double scale)
        : factory_(factory)
        , c_(factory.connection())
        , state_(std::move(state)) {
        geometry_ = rootGeometry(frame, scale);
        frame_ = frame;
        scale_ = scale;
        state_->window = xcb_generate_id(c_);
        const std::uint32_t values[] = {0, 0, 1, factory.colormap()};
        xcb_create_window(
            c_, 32, state_->window, factory.root(), geometry_.x, geometry_.y, geometry_.width,
            geometry_.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, factory.visual(),
            XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
            values);
        // Click-through: an empty input shape.
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             state_->window, 0, 0, 0, nullptr);
        describe();
        showOpacity();
        factory_.requestFlush();
    }

    ~X11Panel() override {
        factory_.remove(state_.get());
        if (picture_ != XCB_PIXMAP_NONE) {
            xcb_free_pixmap(c_, picture_);
        }
        xcb_destroy_window(c_, state_->window);
        xcb_flush(c_);
    }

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
        if (resized) {
            drawContent();
            applyShape();
        }
        factory_.requestFlush();
    }

    void setLevel(std::int64_t level) override {
        if (level != state_->level) {
            state_->level = level;
            state_->stacked = false;
            factory_.scheduleRestack();
        }
    }

    void setContent(const PanelContent& content) override {
        if (content == content_) {
            return;
        }
        const bool shapeChanged = content.border != content_.border ||
                                  content.lift != content_.lift ||
                                  content.contentsScale != content_.contentsScale;
        content_ = content;
        drawContent();
        if (shapeChanged) {
            applyShape();
        }
        factory_.requestFlush();
    }

    void setMask(std::optional<Region> visible) override {
        if (visible == mask_) {
            return;
        }
        mask_ = std::move(visible);
        applyShape();
        factory_.requestFlush();
    }

    double alpha() const override { return alphaAt(*state_, factory_.loop().uptime()); }

    void setAlpha(double alpha) override {
        state_->startAlpha = state_->targetAlpha = alpha;
        state_->animationDuration = 0;
        showOpacity();
        factory_.requestFlush();
    }

    void animateAlpha(double target, Seconds duration, std::function<void()> completion) override {
        state_->startAlpha = alpha();
        state_->targetAlpha = target;
        state_->animationStart = factory_.loop().uptime();
        state_->animationDuration = std::max(duration, 0.0);
        if (duration > 0) {
            factory_.startAnimating();
        } else {
            showOpacity();
            factory_.requestFlush();
        }
        // The completion runs when the time is up, even when a newer fade took over.
        factory_.keepCompletion(std::max(duration, 0.0), std::move(completion));
    }

    bool isVisible() const override { return state_->wantsVisible; }

    void orderFront() override {
        state_->above.reset();
        show();
    }

    void orderOut() override {
        state_->wantsVisible = false;
        state_->stacked = false;
        if (state_->mapped) {
            xcb_unmap_window(c_, state_->window);
            state_->mapped = false;
            factory_.requestFlush();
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

    Geometry rootGeometry(const Rect& frame, double scale) const {
        const Rect r = factory_.toRoot(frame);
        auto pixels = [scale](double v) { return std::lround(v * scale); };
        return Geometry{static_cast<std::int16_t>(std::lround(r.x)),
                        static_cast<std::int16_t>(std::lround(r.y)),
                        static_cast<std::uint16_t>(std::clamp<long>(pixels(r.width), 1, 32767)),
                        static_cast<std::uint16_t>(std::clamp<long>(pixels(r.height), 1, 32767))};
    }

    void show() {
        state_->wantsVisible = true;
        state_->serial = factory_.nextSerial();
        if (!state_->mapped && factory_.compositing()) {
            // Stacked before it is mapped: a new window appears on top of everything, and a
            // bottom panel there would darken the whole screen for a frame.
            state_->mapped = true;
            stackedAbove_ = state_->above;
            factory_.restackNow();
            xcb_map_window(c_, state_->window);
        }
        // The restack asks the server for the stacking order only when it is not known to
        // be right: after a change of this panel's order, or a window raised above it.
        if (state_->mapped && (!state_->stacked || state_->above != stackedAbove_)) {
            stackedAbove_ = state_->above;
            factory_.scheduleRestack();
        }
        factory_.requestFlush();
    }

    // Class, type and hints, so compositors can tell the panels apart and leave them alone.
    void describe() {
        const xcb::Atoms& atoms = factory_.atoms();
        const bool blur = state_->kind == PanelKind::blurBackground;
        const std::string name = blur ? std::string("lumenveil-blur\0lumenveil-blur\0", 30)
                                      : std::string("lumenveil\0Lumenveil\0", 20);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(name.size()),
                            name.data());
        const std::string title = "Lumenveil overlay";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()),
                            title.data());
        const xcb_atom_t type = atoms["_NET_WM_WINDOW_TYPE_NOTIFICATION"];
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window, atoms["_NET_WM_WINDOW_TYPE"],
                            XCB_ATOM_ATOM, 32, 1, &type);
        const std::uint32_t noShadow = 0;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, state_->window, atoms["_COMPTON_SHADOW"],
                            XCB_ATOM_CARDINAL, 32, 1, &noShadow);
        if (blur) {
            publishBlurRegion({xcb_rectangle_t{0, 0, geometry_.width, geometry_.height}});
        }
    }

    // Where KWin blurs behind the panel: the panel's visible rectangles. An empty region would
    // mean the whole window, holes and all, so the sharp windows would be blurred too.
    void publishBlurRegion(const std::vector<xcb_rectangle_t>& boxes) {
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
                            factory_.atoms()["_KDE_NET_WM_BLUR_BEHIND_REGION"], XCB_ATOM_CARDINAL,
                            32, static_cast<std::uint32_t>(region.size()), region.data());
    }

    void drawContent() {
        const int width = geometry_.width;
        const int height = geometry_.height;
        std::optional<Image> picture;
        if (content_.lift) {
            picture =
                panelpaint::liftPicture(*content_.lift, content_.contentsScale, width, height);
        } else {
            picture = panelpaint::imagePicture(content_, width, height);
        }
        if (picture) {
            upload(*picture);
        } else {
            if (picture_ != XCB_PIXMAP_NONE) {
                xcb_free_pixmap(c_, picture_);
                picture_ = XCB_PIXMAP_NONE;
            }
            const auto color = panelpaint::flatColor(content_).value_or(Color{0, 0, 0, 0});
            const std::uint32_t pixel = panelpaint::premultipliedPixel(color);
            xcb_change_window_attributes(c_, state_->window, XCB_CW_BACK_PIXEL, &pixel);
        }
        xcb_clear_area(c_, 0, state_->window, 0, 0, 0, 0);
    }

    // Into a server-side pixmap in slices that fit a request; the pixels here are dropped
    // afterwards, so the picture's memory lives in the server only.
    void upload(const Image& picture) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 32, pixmap, state_->window, static_cast<std::uint16_t>(picture.width),
                          static_cast<std::uint16_t>(picture.height));
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pixmap, 0, nullptr);
        const std::size_t maximum =
            static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4;
        const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
        const int rowsPerSlice = static_cast<int>(
            std::max<std::size_t>(1, (maximum - 64) / std::max<std::size_t>(rowBytes, 1)));
        for (int row = 0; row < picture.height; row += rowsPerSlice) {
            const int rows = std::min(rowsPerSlice, picture.height - row);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                          static_cast<std::uint16_t>(picture.width),
                          static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(row), 0,
                          32, static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
                          reinterpret_cast<const std::uint8_t*>(
                              picture.pixels.data() + static_cast<std::size_t>(row) *
                                                          static_cast<std::size_t>(picture.width)));
        }
        xcb_free_gc(c_, gc);
        xcb_change_window_attributes(c_, state_->window, XCB_CW_BACK_PIXMAP, &pixmap);
        if (picture_ != XCB_PIXMAP_NONE) {
            xcb_free_pixmap(c_, picture_);
        }
        picture_ = pixmap;
    }

    void applyShape() {
        std::optional<Region> shape = mask_;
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
        const bool blur = state_->kind == PanelKind::blurBackground;
        if (!shape) {
            xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, state_->window, 0, 0,
                           XCB_PIXMAP_NONE);
            if (blur) {
                publishBlurRegion({xcb_rectangle_t{0, 0, geometry_.width, geometry_.height}});
            }
            return;
        }
        const auto boxes = rectangles(*shape);
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_YX_BANDED, state_->window, 0, 0,
                             static_cast<std::uint32_t>(boxes.size()), boxes.data());
        if (blur) {
            publishBlurRegion(boxes);
        }
    }

    void showOpacity() { showAlpha(factory_, *state_, factory_.loop().uptime()); }

public:
    // One step of a running fade; false once it is over.
    static bool step(X11PanelFactory& factory, X11PanelState& state) {
        const Seconds now = factory.loop().uptime();
        showAlpha(factory, state, now);
        return state.animationDuration > 0 && now < state.animationStart + state.animationDuration;
    }

private:
    X11PanelFactory& factory_;
    xcb_connection_t* c_;
    std::shared_ptr<X11PanelState> state_;
    Rect frame_;
    double scale_ = 1;
    Geometry geometry_;
    PanelContent content_;
    std::optional<Region> mask_;
    xcb_pixmap_t picture_ = XCB_PIXMAP_NONE;
    std::optional<std::uint32_t> stackedAbove_;
};

} // namespace

X11PanelFactory::X11PanelFactory(xcb_connection_t* connection, xcb_window_t root, MainLoop& loop,
                                 CompositorWatch& compositor, Desktop desktop)
    : connection_(connection)
    , root_(root)
    , loop_(loop)
    , compositor_(compositor)
    , desktop_(std::move(desktop))
    , atoms_(connection,
             {"_NET_WM_WINDOW_OPACITY", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
              "_COMPTON_SHADOW", "_KDE_NET_WM_BLUR_BEHIND_REGION", "_NET_CLIENT_LIST",
              "_NET_CLIENT_LIST_STACKING"}) {
    const xcb_screen_t* screen = nullptr;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem;
         xcb_screen_next(&it)) {
        if (it.data->root == root_) {
            screen = it.data;
        }
    }
    if (screen) {
        visual_ = argbVisual(screen);
    }
    if (visual_ != 0) {
        colormap_ = xcb_generate_id(connection_);
        xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap_, root_, visual_);
    }
    compositorObservation_ = compositor_.observe([this, alive = std::weak_ptr<bool>(alive_)] {
        loop_.post([this, alive] {
            if (!alive.expired()) {
                compositorChanged();
            }
        });
    });
}

X11PanelFactory::~X11PanelFactory() {
    if (colormap_ != 0) {
        xcb_free_colormap(connection_, colormap_);
    }
}

std::unique_ptr<Panel> X11PanelFactory::createPanel(PanelKind kind, const Rect& frame,
                                                    double backingScale) {
    auto state = std::make_shared<X11PanelState>();
    state->kind = kind;
    state->startAlpha = state->targetAlpha =
        kind == PanelKind::border || kind == PanelKind::lift ? 1.0 : 0.0;
    auto panel = std::make_unique<X11Panel>(*this, state, frame, backingScale);
    panels_.push_back(state);
    return panel;
}

std::unique_ptr<HudPanel> X11PanelFactory::createHudPanel() {
    auto state = std::make_shared<X11PanelState>();
    state->external = true;
    state->level = kHudLevel;
    panels_.push_back(state);
    return std::make_unique<QtHudPanel>(
        [this](const Point& origin) {
            return toRoot(Rect{origin.x, origin.y, QtHudPanel::kWidth, QtHudPanel::kHeight});
        },
        [this, state](std::uint32_t window, bool visible) {
            state->window = window;
            state->wantsVisible = visible;
            state->mapped = visible;
            state->serial = nextSerial();
            scheduleRestack();
        },
        state);
}

std::unordered_set<std::uint32_t> X11PanelFactory::ownPanelNumbers() const {
    std::unordered_set<std::uint32_t> numbers;
    for (const auto& weak : panels_) {
        if (const auto state = weak.lock(); state && state->window != XCB_WINDOW_NONE) {
            numbers.insert(state->window);
        }
    }
    return numbers;
}

Rect X11PanelFactory::toRoot(const Rect& r) const {
    const Rect primary = desktop_.primaryGeometry ? desktop_.primaryGeometry() : Rect{};
    return Rect{primary.x + r.x, primary.y + primary.height - r.y - r.height, r.width, r.height};
}

void X11PanelFactory::remove(const X11PanelState* state) {
    std::erase_if(panels_, [state](const auto& weak) {
        const auto locked = weak.lock();
        return !locked || locked.get() == state;
    });
}

void X11PanelFactory::keepCompletion(Seconds delay, std::function<void()> completion) {
    std::erase_if(completions_, [](const auto& h) { return !h->isActive(); });
    if (!completion) {
        return;
    }
    if (delay <= 0) {
        loop_.post(std::move(completion));
        return;
    }
    auto handle = std::make_shared<Registration>();
    *handle = loop_.schedule(delay, 0, false, [handle, completion = std::move(completion)] {
        completion();
        handle->cancel();
    });
    completions_.push_back(handle);
}

void X11PanelFactory::startAnimating() {
    if (animation_.isActive()) {
        return;
    }
    // At the display's rate; the compositor draws each opacity change at its next frame.
    const double rate = desktop_.refreshRate ? desktop_.refreshRate() : 0.0;
    const double hertz = rate >= 24 && rate <= 240 ? rate : 60.0;
    animation_ = loop_.schedule(1.0 / hertz, 0, true, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            tick();
        }
    });
    tick();
}

void X11PanelFactory::tick() {
    bool running = false;
    for (const auto& weak : panels_) {
        if (const auto state = weak.lock(); state && !state->external) {
            running = X11Panel::step(*this, *state) || running;
        }
    }
    xcb_flush(connection_);
    if (!running) {
        animation_.cancel();
    }
}

void X11PanelFactory::compositorChanged() {
    const bool on = compositor_.available();
    for (const auto& weak : panels_) {
        const auto state = weak.lock();
        if (!state || state->external || !state->wantsVisible) {
            continue;
        }
        if (on && !state->mapped) {
            state->mapped = true;
            // Stacked while still unmapped, then shown in place.
            restack();
            xcb_map_window(connection_, state->window);
        } else if (!on && state->mapped) {
            xcb_unmap_window(connection_, state->window);
            state->mapped = false;
        }
    }
    scheduleRestack();
    xcb_flush(connection_);
}

void X11PanelFactory::handleEvent(const xcb_generic_event_t* event) {
    const auto type = event->response_type & 0x7f;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_window_t below = XCB_WINDOW_NONE;
    bool stacking = false;
    if (type == XCB_DESTROY_NOTIFY) {
        siblings_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        return;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        // A window is managed only once the manager lists it, often after its frame mapped:
        // then it counts among the windows the panels must lie above.
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == root_ && !panels_.empty() &&
            (e->atom == atoms_["_NET_CLIENT_LIST"] ||
             e->atom == atoms_["_NET_CLIENT_LIST_STACKING"])) {
            scheduleRestack();
        }
        return;
    }
    // Popup menus, tooltips and other unmanaged windows stay above the panels, as menus do
    // above every window level; only managed windows are kept below them.
    if (type == XCB_MAP_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        stacking = e->event == root_ && !e->override_redirect;
        window = e->window;
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // fluxbox makes its frames override-redirect: a managed frame counts whatever it says.
        stacking = e->event == root_ &&
                   (!e->override_redirect ||
                    (desktop_.managedFrames && desktop_.managedFrames().contains(e->window)));
        window = e->window;
        below = e->above_sibling;
    }
    if (!stacking || panels_.empty()) {
        return;
    }
    const auto own = ownPanelNumbers();
    if (own.contains(window)) {
        return;
    }
    // A window that changed places in the stacking may now hide a panel or sit under one
    // that should be below it: window managers that restack all their windows at once
    // (fluxbox) can slide them over a panel from anywhere. A move keeps its sibling and costs
    // nothing.
    bool restacked = false;
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto [known, inserted] = siblings_.try_emplace(window, below);
        restacked = inserted || std::exchange(known->second, below) != below;
    }
    if (type == XCB_MAP_NOTIFY || restacked || below == XCB_WINDOW_NONE || own.contains(below)) {
        scheduleRestack();
    } else {
        for (const auto& weak : panels_) {
            const auto state = weak.lock();
            if (state && state->above && desktop_.frameOf &&
                desktop_.frameOf(*state->above) == window) {
                scheduleRestack();
                break;
            }
        }
    }
}

void X11PanelFactory::postOnce(bool& posted, void (X11PanelFactory::*work)()) {
    if (posted) {
        return;
    }
    posted = true;
    loop_.post([this, &posted, work, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            posted = false;
            (this->*work)();
        }
    });
}

void X11PanelFactory::requestFlush() {
    postOnce(flushPosted_, &X11PanelFactory::flush);
}

void X11PanelFactory::flush() {
    xcb_flush(connection_);
}

void X11PanelFactory::scheduleRestack() {
    postOnce(restackPosted_, &X11PanelFactory::restack);
}

// Bottom panels sit right above the desktop window (or at the very bottom), panels ordered
// above a window sit right above its frame, and the rest are on top in level order. The
// server is asked only when the current order differs.
void X11PanelFactory::restack() {
    std::vector<std::shared_ptr<X11PanelState>> bottom, above, top;
    std::unordered_set<xcb_window_t> own;
    for (const auto& weak : panels_) {
        const auto state = weak.lock();
        if (!state || state->window == XCB_WINDOW_NONE) {
            continue;
        }
        own.insert(state->window);
        if (!state->mapped) {
            continue;
        }
        if (state->above) {
            above.push_back(state);
        } else if (state->level < windowlevel::normal) {
            bottom.push_back(state);
        } else {
            top.push_back(state);
        }
    }
    auto byLevel = [](const auto& a, const auto& b) {
        return a->level != b->level ? a->level < b->level : a->serial < b->serial;
    };
    std::sort(bottom.begin(), bottom.end(), byLevel);
    std::sort(top.begin(), top.end(), byLevel);
    std::sort(above.begin(), above.end(),
              [](const auto& a, const auto& b) { return a->serial < b->serial; });
    auto targetOf = [&](const X11PanelState& state) -> xcb_window_t {
        if (own.contains(*state.above)) {
            return *state.above;
        }
        return desktop_.frameOf ? desktop_.frameOf(*state.above) : xcb_window_t{XCB_WINDOW_NONE};
    };

    xcb::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) {
        return;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::unordered_map<xcb_window_t, int> position;
    for (int i = 0; i < count; ++i) {
        position[children[i]] = i;
    }
    auto at = [&](xcb_window_t w) {
        const auto it = position.find(w);
        return it == position.end() ? -2 : it->second;
    };
    const xcb_window_t desktopWindow =
        desktop_.desktopFrame ? desktop_.desktopFrame() : xcb_window_t{XCB_WINDOW_NONE};

    bool inOrder = true;
    int expected = desktopWindow != XCB_WINDOW_NONE ? at(desktopWindow) + 1 : 0;
    for (const auto& state : bottom) {
        inOrder = inOrder && at(state->window) == expected++;
    }
    // The top panels rise in level order right above the topmost managed window; unmanaged
    // ones (menus, tooltips) may lie above them.
    const auto managed =
        desktop_.managedFrames ? desktop_.managedFrames() : std::unordered_set<xcb_window_t>{};
    // A panel ordered above a window lies right above it: above it, and below every managed
    // window stacked higher (one kept on top covers the border as it covers the window).
    for (const auto& state : above) {
        const xcb_window_t target = targetOf(*state);
        if (target == XCB_WINDOW_NONE) {
            continue;
        }
        const int from = at(target);
        const int to = at(state->window);
        inOrder = inOrder && to > from;
        for (int i = from + 1; inOrder && i < to && i < count; ++i) {
            inOrder = !managed.contains(children[i]) || own.contains(children[i]);
        }
    }
    xcb_window_t topFrame = XCB_WINDOW_NONE;
    for (int i = count - 1; i >= 0 && topFrame == XCB_WINDOW_NONE; --i) {
        if (managed.contains(children[i])) {
            topFrame = children[i];
        }
    }
    for (std::size_t i = 0; i < top.size(); ++i) {
        const int below =
            i == 0 ? (topFrame == XCB_WINDOW_NONE ? -1 : at(topFrame)) : at(top[i - 1]->window);
        inOrder = inOrder && at(top[i]->window) > below;
    }
    // Right above it, too: what the window manager keeps higher than its clients (fluxbox's
    // menus and toolbar, i3's bar) and what was opened since stays above the panels.
    if (!top.empty() && topFrame != XCB_WINDOW_NONE) {
        for (int i = at(topFrame) + 1; inOrder && i < at(top.front()->window) && i < count; ++i) {
            inOrder = own.contains(children[i]);
        }
    }
    for (const auto* group : {&bottom, &above, &top}) {
        for (const auto& state : *group) {
            state->stacked = true;
        }
    }
    if (inOrder) {
        return;
    }

    auto configure = [&](xcb_window_t window, xcb_window_t sibling, std::uint32_t mode) {
        if (sibling == XCB_WINDOW_NONE) {
            xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        } else {
            const std::uint32_t values[] = {sibling, mode};
            xcb_configure_window(connection_, window,
                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        }
    };
    xcb_window_t previous = desktopWindow;
    for (const auto& state : bottom) {
        if (previous == XCB_WINDOW_NONE) {
            configure(state->window, XCB_WINDOW_NONE, XCB_STACK_MODE_BELOW);
        } else {
            configure(state->window, previous, XCB_STACK_MODE_ABOVE);
        }
        previous = state->window;
    }
    previous = topFrame;
    for (const auto& state : top) {
        configure(state->window, previous, XCB_STACK_MODE_ABOVE);
        previous = state->window;
    }
    // Last, as a target may be one of the top panels.
    for (const auto& state : above) {
        configure(state->window, targetOf(*state), XCB_STACK_MODE_ABOVE);
    }
    xcb_flush(connection_);
}

} // namespace lumenveil
