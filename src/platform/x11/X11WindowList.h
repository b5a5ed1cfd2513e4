#pragma once

#include "base/Geometry.h"
#include "platform/DesktopCoordinates.h"
#include "platform/HandlerRegistry.h"
#include "platform/MainLoop.h"
#include "platform/SharedInterest.h"
#include "platform/WindowListNews.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/x11/Atoms.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/Xcb.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumenveil {

// The desktop's managed windows as X events keep them: the stacking list of the window
// manager, and per window its frame, owner, title, type and state. While watched, reading the
// list costs no round trip to the server unless an event said that something changed, so the
// tracker's ten polls a second and the per-frame drag reads stay cheap; unwatched, it selects
// no events and every read asks afresh. It selects events on other clients' windows, so it
// needs a connection of its own: on a shared one it would replace that connection's choice on
// its own windows.
class X11WindowList final : public WindowServer {
public:
    // More than any desktop holds; a longer list is another client's doing.
    static constexpr std::size_t kMostListedWindows = 4096;
    // Desktop changes the workspace reports.
    using ChangeHandler = std::function<void(WorkspaceEvent)>;

    // The desktop model follows the same connection's events and is fed each one before the
    // list. Where the primary monitor lies in the root: window-list rectangles start at its
    // origin.
    X11WindowList(xcb_connection_t* connection, X11Desktop& desktop, const xcb::Atoms& atoms,
                  MainLoop& loop, std::function<DesktopCoordinates()> rootCoordinates);
    ~X11WindowList() override;

    // Feed every event of the connection here.
    void handleEvent(const xcb_generic_event_t* event);
    void setChangeHandler(ChangeHandler handler) { onChange_ = std::move(handler); }
    // Called after each read: the replies may have brought events along.
    void setAfterRead(std::function<void()> hook) { afterRead_ = std::move(hook); }

    std::optional<std::vector<WindowRecord>> onScreenWindows() override;
    std::optional<WindowRecord> window(std::uint32_t windowID) override;
    std::vector<RunningApplication> runningApplications() override;
    Registration watchChanges(std::function<void(const WindowListChange&)> changed) override;
    bool tellsChanges() const override { return true; }

    std::optional<std::int32_t> activePID();
    // The top-level frame (the root's child) of a listed window; none when it is not listed.
    xcb_window_t frameOf(std::uint32_t windowID);
    // The frame of the topmost mapped desktop-type window, none when there is none.
    xcb_window_t desktopFrame();
    // The frames of every window the window manager lists, but those of the process given.
    std::unordered_set<xcb_window_t> managedFrames(std::int32_t exceptPID = 0);
    // The centre of the active window's client area in root coordinates, if one is active.
    std::optional<Point> activeWindowCentre();

    // Brings the cache up to date now (normally done on demand and after events).
    void refresh();

private:
    struct Window {
        xcb_window_t frame = XCB_WINDOW_NONE;
        // The client area in root coordinates.
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        // The frame's own geometry, to follow moves without asking the server.
        std::int32_t frameX = 0;
        std::int32_t frameY = 0;
        std::int32_t frameWidth = 0;
        std::int32_t frameHeight = 0;
        // The frame's X border, drawn outside its geometry (fluxbox draws its window border so).
        std::int32_t frameBorder = 0;
        std::uint32_t extents[4] = {0, 0, 0, 0}; // left, right, top, bottom
        bool hasFrameExtents = false;
        // _GTK_FRAME_EXTENTS: the invisible shadow a client-side-decorated window draws.
        std::uint32_t shadowMargins[4] = {0, 0, 0, 0};
        bool hasShadowMargins = false;
        bool viewable = false;
        bool hidden = false;
        std::optional<std::uint32_t> desktop;
        std::int32_t pid = 0;
        std::string title;
        std::string ownerName;
        std::string appID;
        std::int64_t layer = 0;
        bool fullScreen = false;
        double alpha = 1.0;
        bool propertiesDirty = true;
        bool geometryDirty = true;
        // Mapped inside a frame that was not (a window manager taking over framed it anew):
        // whether it shows is asked again once a top-level window maps.
        bool mapStateDirty = false;
    };

    // A window's outline as a person sees it, in root coordinates.
    struct FrameRect {
        std::int32_t x, y, width, height;
    };
    static FrameRect frameRect(xcb_window_t id, const Window& window);
    std::vector<xcb_window_t> frontToBack() const;
    std::vector<xcb_window_t> withActiveInFront(std::vector<xcb_window_t> order) const;

    // One reader per kind of event; each marks what must be read again.
    void propertyChanged(const xcb_property_notify_event_t& e);
    void configured(const xcb_configure_notify_event_t& e, bool synthetic);
    void mapped(const xcb_map_notify_event_t& e);
    void unmapped(const xcb_unmap_notify_event_t& e);
    void reparented(const xcb_reparent_notify_event_t& e);
    void destroyed(const xcb_destroy_notify_event_t& e);

    void setListening(bool on);
    void forget();
    void scheduleRefresh();
    void readStacking();
    void readRoot();
    void readDirtyWindows();
    void readDirtyMapStates();
    void readDirtyProperties();
    void readDirtyGeometry();
    void updateActivePID();
    void readServerPIDs(const std::vector<xcb_window_t>& ids);
    void watch(const std::vector<xcb_window_t>& windows);
    xcb_window_t findFrame(xcb_window_t window);
    WindowRecord recordFor(xcb_window_t id, const Window& window) const;
    bool isOnScreen(const Window& window) const;
    void notify(WorkspaceEvent event);

    xcb_connection_t* connection_;
    X11Desktop& desktop_;
    xcb_window_t root_;
    MainLoop& loop_;
    std::function<DesktopCoordinates()> rootCoordinates_;
    const xcb::Atoms atoms_;
    ChangeHandler onChange_;
    std::function<void()> afterRead_;
    const std::int32_t ownPID_ = static_cast<std::int32_t>(::getpid());

    std::map<xcb_window_t, Window> windows_;
    // Bottom to top, as the window manager stacks them.
    std::vector<xcb_window_t> stacking_;
    xcb_window_t activeWindow_ = XCB_WINDOW_NONE;
    std::optional<std::int32_t> activePID_;
    std::uint32_t currentDesktop_ = 0;
    // The desktop's count of restacks when the list last looked.
    std::uint64_t restacksSeen_ = 0;
    bool stackingDirty_ = true;
    bool mapStatesDirty_ = false;
    bool rootDirty_ = true;
    bool refreshPosted_ = false;
    // Something the list reports changed since the watchers were last told.
    bool changed_ = false;
    SharedInterest watchers_;
    HandlerRegistry<std::function<void(const WindowListChange&)>> changeHandlers_;
    WindowListNews news_;
    // What the connection selected on the root before the list listened there.
    std::uint32_t rootMaskBefore_ = 0;
    // Whether the server answers X-Resource client-id queries (asked once).
    std::optional<bool> resAvailable_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
