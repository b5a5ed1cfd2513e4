#include "platform/x11/X11WindowList.h"

#include <algorithm>
#include <utility>

namespace lumenveil {
namespace {

// A window on every desktop says so with this desktop number.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

constexpr std::uint32_t kRootEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

} // namespace

X11WindowList::X11WindowList(xcb_connection_t* connection, X11Desktop& desktop,
                             const xcb::Atoms& atoms, MainLoop& loop,
                             std::function<DesktopCoordinates()> rootCoordinates)
    : connection_(connection)
    , desktop_(desktop)
    , root_(desktop.root())
    , loop_(loop)
    , rootCoordinates_(std::move(rootCoordinates))
    , atoms_(atoms)
    , watchers_([this](bool held) { setListening(held); }) {}

X11WindowList::~X11WindowList() = default;

Registration X11WindowList::watchChanges(std::function<void(const WindowListChange&)> changed) {
    return pairedRegistration(watchers_.hold(), changeHandlers_.add(std::move(changed)));
}

// While nobody watches, the server sends nothing: a window dragged across an idle desktop
// costs the program no wake-up at all.
void X11WindowList::setListening(bool on) {
    if (on) {
        rootMaskBefore_ = xcb::addEventMask(connection_, root_, kRootEvents);
    } else {
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootMaskBefore_);
        const std::uint32_t none = 0;
        for (const auto& [id, window] : windows_) {
            xcb_change_window_attributes(connection_, id, XCB_CW_EVENT_MASK, &none);
        }
    }
    xcb_flush(connection_);
    desktop_.setFollowing(on);
    forget();
    news_.forget();
}

// Without events to say what changed, nothing known can be trusted: it is all read again.
void X11WindowList::forget() {
    windows_.clear();
    stacking_.clear();
    stackingDirty_ = true;
    rootDirty_ = true;
    mapStatesDirty_ = false;
}

void X11WindowList::scheduleRefresh() {
    changed_ = true;
    if (refreshPosted_) {
        return;
    }
    refreshPosted_ = true;
    // Workspace notifications need the new state soon even when nobody reads the list.
    loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            refreshPosted_ = false;
            // Unwatched meanwhile: nobody is waiting for the news.
            if (watchers_.held() && std::exchange(changed_, false)) {
                // Handed over as read, and only when the list itself changed.
                if (auto list = onScreenWindows()) {
                    // A minimised window, or one on another desktop, stays managed; a closed
                    // one leaves the window manager's list.
                    std::vector<ExistingWindow> existing;
                    existing.reserve(windows_.size());
                    for (const auto& [id, window] : windows_) {
                        existing.push_back({id, window.pid});
                    }
                    if (auto change = news_.next(std::move(*list), std::move(existing))) {
                        changeHandlers_.call(*change);
                    }
                }
            }
        }
    });
}

void X11WindowList::handleEvent(const xcb_generic_event_t* event) {
    if (!watchers_.held()) {
        // Sent before the events were deselected: the next read asks afresh anyway.
        return;
    }
    // A raise of another program's window changes which windows lie in front.
    if (const auto restacks = desktop_.othersRestacked(); restacks != restacksSeen_) {
        restacksSeen_ = restacks;
        scheduleRefresh();
    }
    const bool synthetic = (event->response_type & 0x80) != 0;
    switch (event->response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY:
        propertyChanged(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
        return;
    case XCB_CONFIGURE_NOTIFY:
        configured(*reinterpret_cast<const xcb_configure_notify_event_t*>(event), synthetic);
        return;
    case XCB_MAP_NOTIFY:
        mapped(*reinterpret_cast<const xcb_map_notify_event_t*>(event));
        return;
    case XCB_UNMAP_NOTIFY:
        unmapped(*reinterpret_cast<const xcb_unmap_notify_event_t*>(event));
        return;
    case XCB_REPARENT_NOTIFY:
        reparented(*reinterpret_cast<const xcb_reparent_notify_event_t*>(event));
        return;
    case XCB_DESTROY_NOTIFY:
        destroyed(*reinterpret_cast<const xcb_destroy_notify_event_t*>(event));
        return;
    default:
        return;
    }
}

// The root's lists say which windows are managed and in what order; the active window and
// desktop say which one is in front. A client's own properties (title, state, type, extents)
// change what the list reports for it.
void X11WindowList::propertyChanged(const xcb_property_notify_event_t& e) {
    if (e.window == root_) {
        if (e.atom == atoms_.netClientListStacking || e.atom == atoms_.netClientList) {
            stackingDirty_ = true;
        } else if (e.atom == atoms_.netActiveWindow || e.atom == atoms_.netCurrentDesktop) {
            rootDirty_ = true;
        } else {
            return;
        }
    } else if (auto it = windows_.find(e.window); it != windows_.end()) {
        it->second.propertiesDirty = true;
        if (e.atom == atoms_.netFrameExtents) {
            it->second.geometryDirty = true;
        }
    } else {
        return;
    }
    scheduleRefresh();
}

// Moves and raises. A frame's move carries its client along, so a drag costs no round trip;
// a resize, or a client's own notification in parent coordinates, is read again.
void X11WindowList::configured(const xcb_configure_notify_event_t& e, bool synthetic) {
    for (auto& [id, window] : windows_) {
        if (e.window == window.frame && window.frame != id) {
            if (e.x == window.frameX && e.y == window.frameY && e.width == window.frameWidth &&
                e.height == window.frameHeight) {
                // A restack only: the desktop model has it.
                return;
            }
            scheduleRefresh();
            if (e.width == window.frameWidth && e.height == window.frameHeight) {
                window.x += e.x - window.frameX;
                window.y += e.y - window.frameY;
                window.frameX = e.x;
                window.frameY = e.y;
            } else {
                window.geometryDirty = true;
            }
            return;
        }
        if (e.window == id) {
            scheduleRefresh();
            if (synthetic || window.frame == id) {
                // Synthetic notifications, and those of windows without a frame, carry
                // root coordinates.
                window.x = e.x;
                window.y = e.y;
                window.width = e.width;
                window.height = e.height;
                if (window.frame == id) {
                    window.frameX = e.x;
                    window.frameY = e.y;
                    window.frameWidth = e.width;
                    window.frameHeight = e.height;
                }
            } else {
                window.geometryDirty = true;
            }
            return;
        }
    }
}

// Only viewable windows are on screen; a window mapped again may have moved meanwhile.
void X11WindowList::mapped(const xcb_map_notify_event_t& e) {
    if (auto it = windows_.find(e.window); it != windows_.end()) {
        it->second.viewable = true;
        it->second.geometryDirty = true;
        scheduleRefresh();
    }
    // A frame mapped: a client that stayed mapped inside it gets no event of its own, yet now
    // shows (a replacing window manager frames every window anew).
    if (e.event == root_) {
        for (auto& [id, window] : windows_) {
            if (!window.viewable) {
                window.mapStateDirty = true;
                mapStatesDirty_ = true;
                scheduleRefresh();
            }
        }
    }
}

void X11WindowList::unmapped(const xcb_unmap_notify_event_t& e) {
    if (auto it = windows_.find(e.window); it != windows_.end()) {
        it->second.viewable = false;
        scheduleRefresh();
    }
    // A frame unmapped hides its client, whatever the client's own state.
    if (e.event == root_) {
        for (auto& [id, window] : windows_) {
            if (window.frame == e.window && id != e.window) {
                window.viewable = false;
                scheduleRefresh();
            }
        }
    }
}

// The window manager framed (or unframed) a client: its frame is looked up again.
void X11WindowList::reparented(const xcb_reparent_notify_event_t& e) {
    if (auto it = windows_.find(e.window); it != windows_.end()) {
        it->second.frame = XCB_WINDOW_NONE;
        it->second.geometryDirty = true;
        scheduleRefresh();
    }
}

// A closed window leaves the stacking at once, before the manager updates its lists.
void X11WindowList::destroyed(const xcb_destroy_notify_event_t& e) {
    if (windows_.contains(e.window)) {
        stackingDirty_ = true;
        scheduleRefresh();
    }
}

void X11WindowList::notify(WorkspaceEvent event) {
    if (onChange_) {
        onChange_(event);
    }
}

bool X11WindowList::isOnScreen(const Window& window) const {
    return window.viewable && !window.hidden &&
           (!window.desktop || *window.desktop == currentDesktop_ ||
            *window.desktop == kAllDesktops);
}

X11WindowList::FrameRect X11WindowList::frameRect(xcb_window_t id, const Window& window) {
    const auto shrink = [&](const std::uint32_t(&m)[4]) {
        return FrameRect{window.x + static_cast<std::int32_t>(m[0]),
                         window.y + static_cast<std::int32_t>(m[2]),
                         window.width - static_cast<std::int32_t>(m[0] + m[1]),
                         window.height - static_cast<std::int32_t>(m[2] + m[3])};
    };
    if (window.hasShadowMargins) {
        // A client-side-decorated window draws its shadow inside its own area; what a person
        // sees as the window lies within those margins.
        return shrink(window.shadowMargins);
    }
    const bool reparented =
        window.frame != XCB_WINDOW_NONE && window.frame != id && window.frameWidth > 0;
    if (window.hasFrameExtents) {
        // The client area grown by the decorations the window manager reports. Any client may
        // write the property on itself: the decorations never reach past the frame they are
        // drawn in, nor, without one, further than a title bar could.
        constexpr std::int64_t kWidestDecoration = 256;
        std::int64_t side[4];
        for (int i = 0; i < 4; ++i) {
            side[i] = std::min<std::int64_t>(window.extents[i], kWidestDecoration);
        }
        std::int64_t left = window.x - side[0];
        std::int64_t top = window.y - side[2];
        std::int64_t right = std::int64_t{window.x} + window.width + side[1];
        std::int64_t bottom = std::int64_t{window.y} + window.height + side[3];
        if (reparented) {
            const std::int64_t border = window.frameBorder;
            left = std::max<std::int64_t>(left, window.frameX);
            top = std::max<std::int64_t>(top, window.frameY);
            right = std::min<std::int64_t>(right, std::int64_t{window.frameX} + window.frameWidth +
                                                      2 * border);
            bottom = std::min<std::int64_t>(bottom, std::int64_t{window.frameY} +
                                                        window.frameHeight + 2 * border);
        }
        return FrameRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                         static_cast<std::int32_t>(std::max<std::int64_t>(right - left, 0)),
                         static_cast<std::int32_t>(std::max<std::int64_t>(bottom - top, 0))};
    }
    if (reparented) {
        // Managers that report no extents (i3) still draw their title and border in the frame
        // they reparented the client into.
        return FrameRect{window.frameX, window.frameY, window.frameWidth, window.frameHeight};
    }
    return FrameRect{window.x, window.y, window.width, window.height};
}

WindowRecord X11WindowList::recordFor(xcb_window_t id, const Window& window) const {
    const FrameRect f = frameRect(id, window);
    const DesktopCoordinates coordinates =
        rootCoordinates_ ? rootCoordinates_() : DesktopCoordinates{};
    WindowRecord record;
    record.windowID = id;
    record.pid = window.pid;
    record.bundleID = window.pid != 0 ? window.appID : std::string();
    record.ownerName = window.ownerName;
    record.windowName = window.title;
    record.bounds =
        coordinates.toWindowList(Rect{static_cast<double>(f.x), static_cast<double>(f.y),
                                      static_cast<double>(f.width), static_cast<double>(f.height)});
    record.layer = window.layer;
    record.fullScreen = window.fullScreen;
    record.alpha = window.alpha;
    return record;
}

std::vector<xcb_window_t> X11WindowList::frontToBack() const {
    // The server's stacking of the frames is the truth; the window manager's list may lag
    // behind it (fluxbox, IceWM) or be absent. Clients whose frame is unknown keep its order.
    const auto& children = desktop_.children();
    std::unordered_map<xcb_window_t, std::size_t> rank;
    for (std::size_t i = 0; i < children.size(); ++i) {
        rank.emplace(children[i], i);
    }
    std::vector<xcb_window_t> order(stacking_.begin(), stacking_.end());
    const auto rankOf = [&](xcb_window_t id) -> std::optional<std::size_t> {
        const auto w = windows_.find(id);
        if (w == windows_.end()) {
            return std::nullopt;
        }
        const auto r = rank.find(w->second.frame != XCB_WINDOW_NONE ? w->second.frame : id);
        return r == rank.end() ? std::nullopt : std::optional<std::size_t>(r->second);
    };
    if (std::all_of(order.begin(), order.end(), [&](xcb_window_t id) { return rankOf(id); })) {
        std::stable_sort(order.begin(), order.end(),
                         [&](xcb_window_t a, xcb_window_t b) { return *rankOf(a) < *rankOf(b); });
    }
    std::reverse(order.begin(), order.end());
    return order;
}

std::vector<xcb_window_t> X11WindowList::withActiveInFront(std::vector<xcb_window_t> order) const {
    // Tiling managers do not raise the window they focus: the active window counts as the
    // front one, ahead of every window that does not overlap it. One that really lies over it
    // stays in front and keeps covering it.
    const auto active = std::find(order.begin(), order.end(), activeWindow_);
    const auto found = windows_.find(activeWindow_);
    if (active == order.end() || found == windows_.end()) {
        return order;
    }
    const FrameRect a = frameRect(activeWindow_, found->second);
    auto place = active;
    while (place != order.begin()) {
        const auto ahead = windows_.find(*(place - 1));
        if (ahead != windows_.end() && isOnScreen(ahead->second)) {
            const FrameRect b = frameRect(ahead->first, ahead->second);
            const bool overlaps = a.x < b.x + b.width && b.x < a.x + a.width &&
                                  a.y < b.y + b.height && b.y < a.y + a.height;
            if (overlaps) {
                break;
            }
        }
        --place;
    }
    std::rotate(place, active, active + 1);
    return order;
}

std::optional<std::vector<WindowRecord>> X11WindowList::onScreenWindows() {
    refresh();
    std::vector<WindowRecord> list;
    list.reserve(stacking_.size());
    for (const xcb_window_t id : withActiveInFront(frontToBack())) {
        const auto found = windows_.find(id);
        if (found != windows_.end() && isOnScreen(found->second)) {
            list.push_back(recordFor(found->first, found->second));
        }
    }
    return list;
}

std::optional<WindowRecord> X11WindowList::window(std::uint32_t windowID) {
    refresh();
    const auto found = windows_.find(windowID);
    if (found == windows_.end() || !isOnScreen(found->second)) {
        return std::nullopt;
    }
    return recordFor(found->first, found->second);
}

std::vector<RunningApplication> X11WindowList::runningApplications() {
    refresh();
    // Every managed client counts, on whatever workspace and minimised or not; the stacking
    // order (bottom first) is the server's own.
    std::vector<RunningApplication> apps;
    std::unordered_set<std::int32_t> seen;
    for (const xcb_window_t id : stacking_) {
        const auto it = windows_.find(id);
        if (it == windows_.end()) {
            continue;
        }
        const Window& w = it->second;
        if (w.pid == 0 || w.appID.empty() || w.layer != windowlevel::normal ||
            !seen.insert(w.pid).second) {
            continue;
        }
        apps.push_back({w.pid, w.appID, w.ownerName});
    }
    return apps;
}

std::optional<std::int32_t> X11WindowList::activePID() {
    refresh();
    return activePID_;
}

xcb_window_t X11WindowList::frameOf(std::uint32_t windowID) {
    refresh();
    const auto it = windows_.find(windowID);
    return it == windows_.end() ? xcb_window_t{XCB_WINDOW_NONE} : it->second.frame;
}

xcb_window_t X11WindowList::desktopFrame() {
    refresh();
    // The topmost: bottom panels lie above every desktop window (a second one, such as a file
    // manager's beside the desktop's own, stacks above the first).
    for (auto id = stacking_.rbegin(); id != stacking_.rend(); ++id) {
        const auto it = windows_.find(*id);
        if (it != windows_.end() && it->second.viewable &&
            it->second.layer == windowlevel::desktop) {
            return it->second.frame;
        }
    }
    return XCB_WINDOW_NONE;
}

std::unordered_set<xcb_window_t> X11WindowList::managedFrames(std::int32_t exceptPID) {
    refresh();
    std::unordered_set<xcb_window_t> frames;
    for (const auto& [id, window] : windows_) {
        if (exceptPID != 0 && window.pid == exceptPID) {
            continue;
        }
        frames.insert(window.frame != XCB_WINDOW_NONE ? window.frame : id);
    }
    return frames;
}

std::optional<Point> X11WindowList::activeWindowCentre() {
    refresh();
    const auto it = windows_.find(activeWindow_);
    if (it == windows_.end() || !it->second.viewable) {
        return std::nullopt;
    }
    const Window& w = it->second;
    return Point{w.x + w.width / 2.0, w.y + w.height / 2.0};
}

} // namespace lumenveil
