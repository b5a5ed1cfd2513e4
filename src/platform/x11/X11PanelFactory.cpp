#include "platform/x11/X11PanelFactory.h"

#include "platform/WindowServer.h"
#include "platform/x11/PanelStacking.h"
#include "platform/x11/QtHudPanel.h"
#include "platform/x11/X11Panel.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace lumenveil {
namespace {

constexpr std::int64_t kHudLevel = windowlevel::status + 2;

// Returns the first true-colour visual of depth 32, the depth with room for alpha, or 0 if the
// screen has none; the constructor then makes no colormap.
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

} // namespace

X11PanelFactory::X11PanelFactory(xcb_connection_t* connection, const xcb::Atoms& atoms,
                                 MainLoop& loop, CompositorWatch& compositor, BackgroundWork& work,
                                 X11Desktop& desktop, X11WindowList& windows,
                                 std::function<double()> refreshRate,
                                 std::function<DesktopCoordinates()> rootCoordinates,
                                 std::function<void(const std::string&)> warn)
    : connection_(connection)
    , desktop_(desktop)
    , windows_(windows)
    , root_(desktop.root())
    , loop_(loop)
    , compositor_(compositor)
    , rootCoordinates_(std::move(rootCoordinates))
    , atoms_(atoms)
    , fades_(connection, atoms_, loop, std::move(refreshRate))
    , pictures_(work)
    , intake_(connection, loop,
              [warn = std::move(warn)] {
                  if (warn) {
                      warn("lumenveil: the compositing manager has not taken the overlay in yet, "
                           "so it is not shown (it shows once the compositor has, which a busy "
                           "machine may delay)");
                  }
              })
    , tools_{connection_, root_, 0, 0, atoms_, loop_, fades_, pictures_, intake_} {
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
    tools_.visual = visual_;
    tools_.colormap = colormap_;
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
    // Borders and lifts show at full strength as soon as they are ordered in. The other kinds
    // start at 0 and stay invisible until their alpha is set or animated.
    state->fade =
        AlphaFade::fixed(kind == PanelKind::border || kind == PanelKind::lift ? 1.0 : 0.0);
    auto panel = makeX11Panel(*this, state, frame, backingScale);
    // The list takes only a weak reference, so the panel decides how long its state lives.
    panels_.push_back(state);
    return panel;
}

std::unique_ptr<HudPanel> X11PanelFactory::createHudPanel() {
    auto state = std::make_shared<X11PanelState>();
    // Marks a window that is mapped and unmapped elsewhere: compositor changes and destroy events
    // pass it over, while restack places it like the others.
    state->external = true;
    state->level = kHudLevel;
    panels_.push_back(state);
    return std::make_unique<QtHudPanel>(
        [this](const Point& origin) {
            return toRoot(Rect{origin.x, origin.y, QtHudPanel::kWidth, QtHudPanel::kHeight});
        },
        [this, state](std::uint32_t window, bool visible) {
            // The window id is known only once the panel reports it, and until then restack has
            // nothing to place. mapped copies the reported visibility, because mapPanel is not
            // used for this window.
            state->window = window;
            desktop_.addOwn(window);
            state->wantsVisible = visible;
            state->mapped = visible;
            state->serial = nextSerial();
            scheduleRestack();
        },
        state);
}

Rect X11PanelFactory::toRoot(const Rect& r) const {
    // Asked for anew at each call, so a changed screen arrangement counts from the next conversion
    // on.
    return (rootCoordinates_ ? rootCoordinates_() : DesktopCoordinates{}).fromScreens(r);
}

void X11PanelFactory::windowMade(X11PanelState& state) {
    // Events for own windows are ignored in handleEvent, which keeps restack from setting itself
    // off again.
    desktop_.addOwn(state.window);
}

void X11PanelFactory::panelGone(const X11PanelState& state) {
    desktop_.removeOwn(state.window);
    // Entries whose state has already gone are swept out along with this one.
    std::erase_if(panels_, [&state](const auto& weak) {
        const auto locked = weak.lock();
        return !locked || locked.get() == &state;
    });
}

// A compositor came, went or was replaced. One that starts takes the windows already there in
// as it starts, and marco's counts them fully opaque: each panel waits to be taken in again, and
// is written its opacity then.
void X11PanelFactory::compositorChanged() {
    const bool on = compositor_.available();
    intake_.forgetAll();
    for (const auto& weak : panels_) {
        const auto state = weak.lock();
        if (!state || state->external) {
            continue;
        }
        if (on) {
            intake_.watch(state);
        }
        if (state->mapped && !mayMap(*state)) {
            xcb_unmap_window(connection_, state->window);
            state->mapped = false;
        } else if (state->wantsVisible && !state->mapped && mayMap(*state)) {
            mapPanel(*state);
        }
    }
    scheduleRestack();
    xcb_flush(connection_);
}

bool X11PanelFactory::mayMap(const X11PanelState& state) {
    return compositor_.available() &&
           (state.followed || !stacking::startsWindowsOpaque(windowManagerName()));
}

void X11PanelFactory::handleEvent(const xcb_generic_event_t* event) {
    const auto type = event->response_type & 0x7f;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_window_t below = XCB_WINDOW_NONE;
    bool stacking = false;
    if (type == XCB_DESTROY_NOTIFY) {
        const xcb_window_t gone =
            reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
        // A live panel's window goes only when another client destroys it.
        for (const auto& weak : panels_) {
            const auto state = weak.lock();
            if (state && !state->external && state->window == gone && state->destroyedByOthers) {
                // The panel makes its window again under a new id, which starts at the top of the
                // stack and needs a new place.
                state->destroyedByOthers();
                scheduleRestack();
            }
        }
        return;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        // A window is managed only once the manager lists it, often after its frame mapped:
        // then it counts among the windows the panels must lie above.
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // This property changes when another window manager takes over, so the cached name is
        // dropped and read again at its next use.
        if (e->window == root_ && e->atom == atoms_.netSupportingWmCheck) {
            windowManagerName_.reset();
        }
        if (e->window == root_ && !panels_.empty() &&
            (e->atom == atoms_.netClientList || e->atom == atoms_.netClientListStacking)) {
            scheduleRestack();
        }
        return;
    }
    // Popup menus, tooltips and other unmanaged windows stay above the panels, as menus do
    // above every window level; only managed windows are kept below them.
    if (type == XCB_MAP_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // Panels also hear structure events on their own windows. Only reports sent through the
        // root count here, so one change is not handled twice.
        stacking = e->event == root_ && !e->override_redirect;
        window = e->window;
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // fluxbox makes its frames override-redirect: a managed frame counts whatever it says.
        stacking = e->event == root_ &&
                   (!e->override_redirect || windows_.managedFrames().contains(e->window));
        window = e->window;
        below = e->above_sibling;
    }
    if (!stacking || panels_.empty()) {
        return;
    }
    // The moves restack makes come back as events too; acting on them would restack without end.
    if (desktop_.isOwn(window)) {
        return;
    }
    // A window that changed places in the stacking may now hide a panel or sit under one
    // that should be below it: window managers that restack all their windows at once
    // (fluxbox) can slide them over a panel from anywhere. A move keeps its sibling and costs
    // nothing.
    const auto restacks = desktop_.othersRestacked();
    const bool restacked = restacks != restacksSeen_;
    restacksSeen_ = restacks;
    // Any of these can upset the order: a new window, a changed stacking, a window now at the very
    // bottom, or one directly above an own window. A window in covering_ matters even if it only
    // moved, because its outline is cut out of a panel and the hole has to follow.
    if (type == XCB_MAP_NOTIFY || restacked || below == XCB_WINDOW_NONE || desktop_.isOwn(below) ||
        covering_.contains(window)) {
        scheduleRestack();
    } else {
        for (const auto& weak : panels_) {
            const auto state = weak.lock();
            // A panel may be tied to this very window. above holds the client window while events
            // name its frame, so the frame is compared.
            if (state && state->above && windows_.frameOf(*state->above) == window) {
                scheduleRestack();
                break;
            }
        }
    }
}

// Sets mapped first, because restack places only mapped panels. An unmanaged panel is restacked
// before the map request, so it does not appear in a wrong place first; a managed one gets its
// place from the window manager.
void X11PanelFactory::mapPanel(X11PanelState& state) {
    state.mapped = true;
    // Only a panel that belongs under all normal windows and is tied to none is handed to the
    // window manager, and only where an unmanaged window would be painted over everything.
    const bool managed =
        !state.above && state.level < windowlevel::normal && paintsUnmanagedOnTop();
    if (managed != state.managed) {
        setManaged(state, managed);
    }
    if (!managed) {
        restack();
    }
    xcb_map_window(connection_, state.window);
}

// Finding the name means asking the server, so it is kept. An empty string is a valid answer and
// means that no manager was found, while no value means that it has not been asked for yet.
const std::string& X11PanelFactory::windowManagerName() {
    if (!windowManagerName_) {
        const xcb_window_t manager = xcb::windowManagerWindow(connection_, root_);
        windowManagerName_ =
            manager != XCB_WINDOW_NONE ? xcb::windowName(connection_, manager) : std::string();
    }
    return *windowManagerName_;
}

bool X11PanelFactory::paintsUnmanagedOnTop() {
    return stacking::paintsUnmanagedOnTop(windowManagerName());
}

bool X11PanelFactory::compositorMissesShapeChanges() {
    return stacking::missesShapeChanges(windowManagerName());
}

// A managed bottom panel is a desktop-type window kept below the others that takes no input
// and stays off taskbars and pagers; an unmanaged one is the override-redirect notification
// every other panel is. Only changed while unmapped, when the window manager reads it.
void X11PanelFactory::setManaged(X11PanelState& state, bool managed) {
    state.managed = managed;
    const std::uint32_t overrideRedirect = managed ? 0 : 1;
    xcb_change_window_attributes(connection_, state.window, XCB_CW_OVERRIDE_REDIRECT,
                                 &overrideRedirect);
    const xcb_atom_t type =
        managed ? atoms_.netWmWindowTypeDesktop : atoms_.netWmWindowTypeNotification;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, state.window, atoms_.netWmWindowType,
                        XCB_ATOM_ATOM, 32, 1, &type);
    if (!managed) {
        // These are left from a time as a managed window; on an unmanaged one they would give a
        // false description.
        xcb_delete_property(connection_, state.window, atoms_.netWmState);
        xcb_delete_property(connection_, state.window, XCB_ATOM_WM_HINTS);
        return;
    }
    const xcb_atom_t states[] = {atoms_.netWmStateBelow, atoms_.netWmStateSkipTaskbar,
                                 atoms_.netWmStateSkipPager};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, state.window, atoms_.netWmState,
                        XCB_ATOM_ATOM, 32, 3, states);
    // WM_HINTS with only the input field set, to false: never given the keyboard focus.
    const std::uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, state.window, XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, 9, hints);
}

// A desktop window mapped after a managed bottom panel lies above it in the window manager's
// bottom layer; the panel asks to be raised to the top of that layer, as a pager would.
void X11PanelFactory::raiseOverDesktop(const stacking::Scene& scene,
                                       const std::vector<xcb_window_t>& managedPanels) {
    if (scene.desktopWindow == XCB_WINDOW_NONE) {
        return;
    }
    const auto desktop =
        std::find(scene.children.begin(), scene.children.end(), scene.desktopWindow);
    for (const xcb_window_t panel : managedPanels) {
        // Known from the window manager's reparenting; asked only where it was not seen.
        const auto known = desktop_.frameOf(panel);
        const xcb_window_t frame = known ? *known : xcb::topLevelOf(connection_, root_, panel);
        if (std::find(scene.children.begin(), desktop, frame) == desktop) {
            continue;
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = panel;
        message.type = atoms_.netRestackWindow;
        message.data.data32[0] = 2; // from a pager
        message.data.data32[1] = XCB_WINDOW_NONE;
        message.data.data32[2] = XCB_STACK_MODE_ABOVE;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
}

void X11PanelFactory::updateCovers(
    const stacking::Scene& scene,
    const std::vector<std::pair<std::shared_ptr<X11PanelState>, xcb_window_t>>& panelsOverWindows) {
    covering_.clear();
    // The managed windows above each target, bottom to top, and one request for every
    // geometry before any answer.
    std::vector<std::vector<xcb_window_t>> above(panelsOverWindows.size());
    // Geometry is asked for once per window, however many panels it lies above: ten windows over
    // three panels make at most ten requests. Since all are sent before the first answer is
    // awaited, the wait is about one round trip.
    std::unordered_map<xcb_window_t, xcb_get_geometry_cookie_t> cookies;
    for (std::size_t i = 0; i < panelsOverWindows.size(); ++i) {
        const auto target =
            std::find(scene.children.begin(), scene.children.end(), panelsOverWindows[i].second);
        // A target that is no longer in the stack leaves its list empty, and the panel loses its
        // old covers below.
        if (target == scene.children.end()) {
            continue;
        }
        for (auto it = std::next(target); it != scene.children.end(); ++it) {
            if (scene.managed.contains(*it) && !scene.own.contains(*it)) {
                above[i].push_back(*it);
                if (!cookies.contains(*it)) {
                    cookies.emplace(*it, xcb_get_geometry(connection_, *it));
                }
            }
        }
    }
    std::unordered_map<xcb_window_t, xcb_rectangle_t> outlines;
    for (const auto& [window, cookie] : cookies) {
        // There is no reply if the window was destroyed in the meantime; it then gets no outline
        // and cuts no hole.
        xcb::Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(connection_, cookie, nullptr));
        if (g) {
            // The reported size leaves out the border, but the position is that of the border's
            // outer corner. A width of 300 with a border of 2 therefore covers 304 pixels.
            const int border = g->border_width;
            outlines.emplace(window,
                             xcb_rectangle_t{static_cast<std::int16_t>(g->x),
                                             static_cast<std::int16_t>(g->y),
                                             static_cast<std::uint16_t>(g->width + 2 * border),
                                             static_cast<std::uint16_t>(g->height + 2 * border)});
        }
        covering_.insert(window);
    }
    for (std::size_t i = 0; i < panelsOverWindows.size(); ++i) {
        std::vector<xcb_rectangle_t> covers;
        for (const xcb_window_t window : above[i]) {
            if (const auto it = outlines.find(window); it != outlines.end()) {
                covers.push_back(it->second);
            }
        }
        X11PanelState& state = *panelsOverWindows[i].first;
        // Covers that are the same in number, order and size are left alone, since each change
        // makes the panel send a new shape.
        const bool same = std::equal(covers.begin(), covers.end(), state.covers.begin(),
                                     state.covers.end(), [](const auto& a, const auto& b) {
                                         return a.x == b.x && a.y == b.y && a.width == b.width &&
                                                a.height == b.height;
                                     });
        if (!same) {
            state.covers = std::move(covers);
            if (state.coversChanged) {
                state.coversChanged();
            }
        }
    }
}

// Runs the work once in a later turn of the loop, however often it is asked for before then.
// posted is a member taken by reference, so the alive check has to come before the write to it.
// The flag is cleared before the work runs, so a request made during the work is posted again and
// not lost.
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

// Panels call this after every change, so several setters in one turn leave in a single flush.
void X11PanelFactory::requestFlush() {
    postOnce(flushPosted_, &X11PanelFactory::flush);
}

void X11PanelFactory::flush() {
    xcb_flush(connection_);
}

void X11PanelFactory::scheduleRestack() {
    postOnce(restackPosted_, &X11PanelFactory::restack);
}

// Asks the server for the current order and moves only what the stacking policy says is out of
// place.
void X11PanelFactory::restack() {
    std::vector<stacking::PanelOrder> orders;
    std::vector<std::shared_ptr<X11PanelState>> placed;
    std::vector<std::shared_ptr<X11PanelState>> placedInOrder;
    std::vector<xcb_window_t> managedPanels;
    stacking::Scene scene;
    for (const auto& weak : panels_) {
        const auto state = weak.lock();
        if (!state || state->window == XCB_WINDOW_NONE) {
            continue;
        }
        scene.own.insert(state->window);
        if (state->mapped) {
            placed.push_back(state);
        }
    }
    for (const auto& state : placed) {
        if (state->managed) {
            managedPanels.push_back(state->window);
            state->stacked = true;
            continue;
        }
        stacking::PanelOrder order{state->window, stacking::Place::top, state->level, state->serial,
                                   0};
        if (!state->above && !state->covers.empty()) {
            state->covers.clear();
            if (state->coversChanged) {
                state->coversChanged();
            }
        }
        if (state->above) {
            order.place = stacking::Place::aboveWindow;
            order.target =
                desktop_.isOwn(*state->above) ? *state->above : windows_.frameOf(*state->above);
        } else if (state->level < windowlevel::normal) {
            order.place = stacking::Place::bottom;
        }
        orders.push_back(order);
        placedInOrder.push_back(state);
        state->stacked = true;
    }

    // Kept from events while the windows are watched: no round trip in the steady state.
    scene.children = desktop_.children();
    if (scene.children.empty()) {
        return;
    }
    scene.desktopWindow = windows_.desktopFrame();
    // Our own windows (the settings window, its dialogs) stay above the panels: they are not
    // among the windows the panels are stacked over.
    scene.managed = windows_.managedFrames(static_cast<std::int32_t>(::getpid()));

    if (paintsUnmanagedOnTop()) {
        std::vector<std::pair<std::shared_ptr<X11PanelState>, xcb_window_t>> overWindows;
        for (std::size_t i = 0; i < orders.size(); ++i) {
            if (orders[i].place == stacking::Place::aboveWindow) {
                overWindows.emplace_back(placedInOrder[i], orders[i].target);
            }
        }
        updateCovers(scene, overWindows);
    }
    raiseOverDesktop(scene, managedPanels);
    const auto moves = stacking::plan(std::move(orders), scene);
    if (moves.empty()) {
        return;
    }
    // The moves go out on the desktop model's connection, where they are ordered against its
    // events; what this connection asked first (a panel made or mapped) must be done by then.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    for (const auto& move : moves) {
        desktop_.restack(move);
    }
    desktop_.flush();
}

} // namespace lumenveil
