// The reading half of X11WindowList: what it asks the server once events marked something dirty.
#include "platform/x11/X11WindowList.h"

#include <algorithm>
#include <set>
#include <xcb/res.h>

namespace lumenveil {
namespace {

// The class part of WM_CLASS ("instance\0class\0").
std::string classOf(const std::string& wmClass) {
    // Take "xterm\0XTerm\0": split is 5, rest is "XTerm\0", and the second cut leaves "XTerm".
    // Without any NUL the whole text counts as the class. If only the closing NUL is missing,
    // find() gives npos and substr() keeps all of rest.
    const auto split = wmClass.find('\0');
    if (split == std::string::npos) {
        return wmClass;
    }
    const std::string rest = wmClass.substr(split + 1);
    return rest.substr(0, rest.find('\0'));
}

} // namespace

// The order matters. readStacking() decides which windows exist, so the later steps work on
// current entries; readDirtyMapStates() can mark geometry dirty that readDirtyWindows() then reads
// in the same pass; and the active pid is worked out last, from the active window and pids read
// before it. afterRead_ runs on every call, even when nothing was dirty.
void X11WindowList::refresh() {
    // watch() selects events on new windows only while watchers_ is held; without a holder nothing
    // would announce that a value kept from an earlier call has changed.
    if (!watchers_.held()) {
        forget();
    }
    if (stackingDirty_) {
        readStacking();
    }
    if (rootDirty_) {
        readRoot();
    }
    if (mapStatesDirty_) {
        readDirtyMapStates();
    }
    readDirtyWindows();
    if (afterRead_) {
        afterRead_();
    }
}

void X11WindowList::readStacking() {
    stackingDirty_ = false;
    // The fallback applies only when the stacking property is absent. One that exists but is
    // empty, or is not in 32-bit format, counts as an answer with no windows. If both are absent,
    // stacking stays empty and every tracked window is dropped below.
    auto list = xcb::readProperty(connection_, root_, atoms_.netClientListStacking);
    if (!list) {
        list = xcb::readProperty(connection_, root_, atoms_.netClientList);
    }
    std::vector<xcb_window_t> stacking;
    if (list) {
        // Any client may write the list: beyond what a desktop ever holds, the topmost are
        // kept (the list runs bottom to top).
        const auto ids = list->cardinals();
        // Three ids over the limit give skipped = 3, and the three bottom ones are left out. The
        // limit is applied before our own windows are removed, so those count towards it.
        const std::size_t skipped =
            ids.size() > kMostListedWindows ? ids.size() - kMostListedWindows : 0;
        stacking.assign(ids.begin() + static_cast<std::ptrdiff_t>(skipped), ids.end());
    }
    // Our own panels, which some window managers list: never another program's window.
    std::erase_if(stacking, [&](xcb_window_t id) { return desktop_.isOwn(id); });
    const std::unordered_set<xcb_window_t> listed(stacking.begin(), stacking.end());
    // Owners are collected as a set so that an application losing several windows in one pass is
    // considered once. An entry's pid has to be saved before the entry is erased.
    std::set<std::int32_t> goneOwners;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (!listed.contains(it->first)) {
            goneOwners.insert(it->second.pid);
            it = windows_.erase(it);
        } else {
            ++it;
        }
    }
    // An id listed twice gets into fresh twice, since windows_ is filled only by watch(); the
    // second emplace() there changes nothing. stacking_ keeps the list as it came, duplicates
    // included.
    std::vector<xcb_window_t> fresh;
    for (const auto id : stacking) {
        if (!windows_.contains(id)) {
            fresh.push_back(id);
        }
    }
    watch(fresh);
    stacking_ = std::move(stacking);
    for (const auto pid : goneOwners) {
        // Termination is judged by windows alone: if pid 7 had two windows and one remains,
        // nothing is sent; if both are gone, one event is sent.
        const bool stillThere =
            std::any_of(windows_.begin(), windows_.end(),
                        [&](const auto& entry) { return entry.second.pid == pid; });
        if (!stillThere) {
            notify(WorkspaceEvent::didTerminateApplication);
        }
    }
}

// Every request first, then every answer: one round trip however many windows are new.
void X11WindowList::watch(const std::vector<xcb_window_t>& ids) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const bool listening = watchers_.held();
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(ids.size());
    for (const auto id : ids) {
        // Events are selected before the state is asked for, and the server handles requests in
        // order. A window mapped after its answer therefore still sends an event; the other way
        // round, a change between the two requests would go unnoticed. The mask replaces what this
        // connection had selected on the window before.
        if (listening) {
            xcb_change_window_attributes(connection_, id, XCB_CW_EVENT_MASK, &mask);
        }
        cookies.push_back(xcb_get_window_attributes(connection_, id));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, cookies[i], nullptr));
        // A window that vanished in the meantime gives a null reply. It is still entered, as not
        // viewable, so readDirtyGeometry() passes over it, and the next list without its id
        // removes it.
        Window window;
        window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        windows_.emplace(ids[i], window);
    }
}

// This pass can only turn viewable on; a reply saying the window is unmapped, or no reply, leaves
// the field as it was. As in watch(), all requests go out before the first answer is awaited.
void X11WindowList::readDirtyMapStates() {
    mapStatesDirty_ = false;
    std::vector<std::pair<xcb_window_t, xcb_get_window_attributes_cookie_t>> cookies;
    for (auto& [id, window] : windows_) {
        if (window.mapStateDirty) {
            window.mapStateDirty = false;
            cookies.emplace_back(id, xcb_get_window_attributes(connection_, id));
        }
    }
    for (const auto& [id, cookie] : cookies) {
        xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, cookie, nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            Window& window = windows_.at(id);
            window.viewable = true;
            // Geometry is not read while a window is not viewable, so what is stored may be old or
            // never filled in. Marking it here gets it read later in the same refresh().
            window.geometryDirty = true;
        }
    }
}

void X11WindowList::readRoot() {
    rootDirty_ = false;
    const auto desktop = xcb::readProperty(connection_, root_, atoms_.netCurrentDesktop);
    // A missing or malformed property counts as desktop 0. Going from 0 to 2 sends one event, and
    // reading 2 again sends none. currentDesktop_ is set before notify(), so a listener that looks
    // at it finds the new value.
    const std::uint32_t current = desktop && desktop->cardinal() ? *desktop->cardinal() : 0;
    if (current != currentDesktop_) {
        currentDesktop_ = current;
        notify(WorkspaceEvent::activeSpaceDidChange);
    }
    const auto active = xcb::readProperty(connection_, root_, atoms_.netActiveWindow);
    // Only the window id is stored here. Its pid may not have been read yet, so updateActivePID()
    // looks it up after the properties are in.
    activeWindow_ =
        active && active->cardinal() ? *active->cardinal() : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_window_t X11WindowList::findFrame(xcb_window_t window) {
    // The reparenting said it, unless it happened before we listened or one frame lies in another.
    if (const auto frame = desktop_.frameOf(window)) {
        return *frame;
    }
    return xcb::topLevelOf(connection_, root_, window);
}

// Programs that do not set _NET_WM_PID still have a process: the X server knows it for local
// clients (X-Resource), so their windows are not all taken for one application. A window that
// claims our own process is asked about too: any client may write our pid on its window.
void X11WindowList::readServerPIDs(const std::vector<xcb_window_t>& ids) {
    if (ids.empty()) {
        return;
    }
    // resAvailable_ is empty until the first call and then holds the answer, a negative one too,
    // so the version is negotiated once. The client id query came with version 1.2: 1.1 gives
    // false, while 1.2 and 2.0 give true.
    if (!resAvailable_) {
        const auto* extension = xcb_get_extension_data(connection_, &xcb_res_id);
        xcb::Reply<xcb_res_query_version_reply_t> version(
            extension && extension->present
                ? xcb_res_query_version_reply(connection_, xcb_res_query_version(connection_, 1, 2),
                                              nullptr)
                : nullptr);
        resAvailable_ = version && (version->server_major > 1 ||
                                    (version->server_major == 1 && version->server_minor >= 2));
    }
    if (!*resAvailable_) {
        return;
    }
    std::vector<std::pair<xcb_window_t, xcb_res_query_client_ids_cookie_t>> queries;
    for (const xcb_window_t id : ids) {
        // The request takes any resource id of a client to identify it, so the window's own id
        // will do.
        const xcb_res_client_id_spec_t spec{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        queries.emplace_back(id, xcb_res_query_client_ids(connection_, 1, &spec));
    }
    for (const auto& [id, cookie] : queries) {
        xcb::Reply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(connection_, cookie, nullptr));
        if (!reply) {
            continue;
        }
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            // The length counts 32-bit values, so at least one must be there before it is read. A
            // window for which no pid comes back keeps the one readDirtyProperties() stored.
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                xcb_res_client_id_value_value_length(it.data) >= 1) {
                windows_.at(id).pid =
                    static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
            }
        }
    }
}

// readDirtyProperties() must come before updateActivePID(), which looks up the pids it writes. The
// active pid has no dirty flag: it can change through the active window or through that window's
// pid, so it is worked out anew each time.
void X11WindowList::readDirtyWindows() {
    readDirtyProperties();
    readDirtyGeometry();
    updateActivePID();
}

namespace {

// The properties the list reads of a client, each by its name.
template <class T> struct ClientProperties {
    // The same fields hold first the pending requests, then their values. Both helpers below fill
    // them by position, so a field added or moved here must be added or moved in both lists too;
    // most entries share one type, and the compiler would not notice a swap.
    T pid, netName, wmName, wmClass, gtkApplicationID, kdeDesktopFile, state, type, opacity,
        desktop, frameExtents, gtkFrameExtents;
};
using PropertyCookies = ClientProperties<xcb_get_property_cookie_t>;
using PropertyValues = ClientProperties<std::optional<xcb::Property>>;

PropertyCookies requestClientProperties(xcb_connection_t* c, xcb_window_t id,
                                        const xcb::Atoms& atoms) {
    auto ask = [&](xcb_atom_t atom) { return xcb::requestProperty(c, id, atom); };
    return {ask(atoms.netWmPid),     ask(atoms.netWmName),        ask(XCB_ATOM_WM_NAME),
            ask(XCB_ATOM_WM_CLASS),  ask(atoms.gtkApplicationId), ask(atoms.kdeNetWmDesktopFile),
            ask(atoms.netWmState),   ask(atoms.netWmWindowType),  ask(atoms.netWmWindowOpacity),
            ask(atoms.netWmDesktop), ask(atoms.netFrameExtents),  ask(atoms.gtkFrameExtents)};
}

PropertyValues takeClientProperties(xcb_connection_t* c, const PropertyCookies& cookies) {
    auto take = [c](xcb_get_property_cookie_t cookie) { return xcb::takeProperty(c, cookie); };
    // Every cookie is redeemed, even if its value turns out not to be needed: xcb keeps an
    // unclaimed reply in memory until the connection closes.
    return {take(cookies.pid),
            take(cookies.netName),
            take(cookies.wmName),
            take(cookies.wmClass),
            take(cookies.gtkApplicationID),
            take(cookies.kdeDesktopFile),
            take(cookies.state),
            take(cookies.type),
            take(cookies.opacity),
            take(cookies.desktop),
            take(cookies.frameExtents),
            take(cookies.gtkFrameExtents)};
}

std::vector<std::uint32_t> cardinalsOf(const std::optional<xcb::Property>& property) {
    // An absent property and one that is not in 32-bit format both come out as an empty list, so
    // callers need no separate check.
    return property ? property->cardinals() : std::vector<std::uint32_t>{};
}

bool contains(const std::vector<std::uint32_t>& values, xcb_atom_t atom) {
    return std::find(values.begin(), values.end(), atom) != values.end();
}

// Four sides from a property, each capped so that a hostile value cannot move a frame far.
bool readSides(const std::optional<xcb::Property>& property, std::uint32_t (&sides)[4]) {
    // The values 5000 and 10 alone give sides 4096, 10, 0, 0 and the result false. The sides are
    // written in either case, so a property that was removed resets them to zero.
    const auto values = cardinalsOf(property);
    for (std::size_t i = 0; i < 4; ++i) {
        sides[i] = i < values.size() ? std::min<std::uint32_t>(values[i], 4096) : 0;
    }
    return values.size() >= 4;
}

} // namespace

// Asks for every changed window's properties first, then collects: one round trip for all.
void X11WindowList::readDirtyProperties() {
    std::vector<std::pair<xcb_window_t, PropertyCookies>> pending;
    for (auto& [id, window] : windows_) {
        if (window.propertiesDirty) {
            pending.emplace_back(id, requestClientProperties(connection_, id, atoms_));
        }
    }
    std::vector<xcb_window_t> withoutPID;
    for (const auto& [id, cookies] : pending) {
        auto& window = windows_.at(id);
        window.propertiesDirty = false;
        const PropertyValues p = takeClientProperties(connection_, cookies);
        const bool wasHidden = window.hidden;
        window.pid = p.pid && p.pid->cardinal() ? static_cast<std::int32_t>(*p.pid->cardinal()) : 0;
        window.title =
            p.netName ? p.netName->text() : (p.wmName ? p.wmName->text() : std::string());
        window.ownerName = p.wmClass ? classOf(p.wmClass->text()) : std::string();
        window.appID = p.gtkApplicationID
                           ? p.gtkApplicationID->text()
                           : (p.kdeDesktopFile ? p.kdeDesktopFile->text() : window.ownerName);
        const auto states = cardinalsOf(p.state);
        window.hidden = contains(states, atoms_.netWmStateHidden);
        window.layer =
            contains(states, atoms_.netWmStateAbove) ? windowlevel::floating : windowlevel::normal;
        window.fullScreen = contains(states, atoms_.netWmStateFullscreen);
        for (const auto type : cardinalsOf(p.type)) {
            if (type == atoms_.netWmWindowTypeDock) {
                window.layer = windowlevel::dock;
                break;
            }
            if (type == atoms_.netWmWindowTypeDesktop) {
                window.layer = windowlevel::desktop;
                break;
            }
        }
        window.alpha =
            p.opacity && p.opacity->cardinal() ? *p.opacity->cardinal() / 4294967295.0 : 1.0;
        window.desktop = p.desktop ? p.desktop->cardinal() : std::nullopt;
        window.hasFrameExtents = readSides(p.frameExtents, window.extents);
        window.hasShadowMargins = readSides(p.gtkFrameExtents, window.shadowMargins);
        if (wasHidden != window.hidden) {
            notify(window.hidden ? WorkspaceEvent::didHideApplication
                                 : WorkspaceEvent::didUnhideApplication);
        }
        if (window.pid == 0 || window.pid == ownPID_) {
            withoutPID.push_back(id);
        }
    }
    readServerPIDs(withoutPID);
}

void X11WindowList::readDirtyGeometry() {
    for (auto& [id, window] : windows_) {
        // An unmapped window is read once it maps (its MapNotify marks it again): a listed id
        // that is no window at all costs nothing.
        if (!window.geometryDirty || !window.viewable) {
            continue;
        }
        window.geometryDirty = false;
        // The frame is looked up once and kept, because findFrame() waits for an answer at each
        // level of the window tree. If it returns none, the next geometry read tries again.
        if (window.frame == XCB_WINDOW_NONE) {
            window.frame = findFrame(id);
        }
        // A managed window's own x and y are relative to its frame, so its origin is translated to
        // root coordinates instead: at (4, 24) inside a borderless frame at (100, 50) it becomes
        // (104, 74).
        const auto translate = xcb_translate_coordinates(connection_, id, root_, 0, 0);
        const auto geometry = xcb_get_geometry(connection_, id);
        const auto frameGeometry = xcb_get_geometry(connection_, window.frame);
        xcb::Reply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(connection_, translate, nullptr));
        xcb::Reply<xcb_get_geometry_reply_t> size(
            xcb_get_geometry_reply(connection_, geometry, nullptr));
        xcb::Reply<xcb_get_geometry_reply_t> frame(
            xcb_get_geometry_reply(connection_, frameGeometry, nullptr));
        // The two answers are stored together or not at all, so a position is never paired with
        // the size of another read. On failure the previous values stay.
        if (position && size) {
            window.x = position->dst_x;
            window.y = position->dst_y;
            window.width = size->width;
            window.height = size->height;
        }
        // The frame's parent is the root, so its x and y need no translation. They mark the
        // outside of the border, while width and height exclude it, which is why the border is
        // kept separately. A window without a frame is its own: with frameX 100 and a border of 2,
        // x is 102.
        if (frame) {
            window.frameX = frame->x;
            window.frameY = frame->y;
            window.frameWidth = frame->width;
            window.frameHeight = frame->height;
            window.frameBorder = frame->border_width;
        }
    }
}

void X11WindowList::updateActivePID() {
    const auto oldPID = activePID_;
    const auto active = windows_.find(activeWindow_);
    // No pid results when the active window is not in the list, as with our own panels, or when
    // its pid is unknown. Moving between two windows of pid 7 sends nothing; moving from pid 7 to
    // an unlisted window does send the event, with activePID_ empty.
    activePID_ = active != windows_.end() && active->second.pid != 0
                     ? std::optional<std::int32_t>(active->second.pid)
                     : std::nullopt;
    if (activePID_ != oldPID) {
        notify(WorkspaceEvent::didActivateApplication);
    }
}

} // namespace lumenveil
