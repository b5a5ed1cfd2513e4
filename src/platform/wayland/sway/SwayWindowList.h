#pragma once

#include "base/Geometry.h"
#include "platform/HandlerRegistry.h"
#include "platform/MainLoop.h"
#include "platform/SharedInterest.h"
#include "platform/WindowListNews.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/wayland/sway/SwayConnection.h"
#include "platform/wayland/sway/SwayTree.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumenveil {

// sway's windows through its IPC. The tree is read whenever the list is read: sway sends no
// event when a floating window moves, so a cache would go stale. While watched, a second
// connection hears window and workspace events and tells the watchers at once; the workspace
// events the program observes come from the same news. For the same silence, while the
// focused window floats the list looks at it ten times a second, and at display rate while it
// moves, and tells the watchers of each move. Where the compositor tells of input (see
// InputActivity), it also looks right after each input, at most twice a frame: a drag's first
// step is seen as it happens, not at the next look.
class SwayWindowList final : public WindowServer, public Workspace {
public:
    // `origin`: where the primary output's corner lies in sway's layout.
    SwayWindowList(MainLoop& loop, std::string socketPath, std::function<Point()> origin);
    ~SwayWindowList() override;

    std::optional<std::vector<WindowRecord>> onScreenWindows() override;
    std::optional<WindowRecord> window(std::uint32_t windowID) override;
    std::vector<RunningApplication> runningApplications() override;
    Registration watchChanges(std::function<void(const WindowListChange&)> changed) override;
    bool tellsChanges() const override { return true; }

    std::optional<std::int32_t> frontmostApplicationPID() override;
    Registration addObserver(WorkspaceEvent event, std::function<void()> handler) override;

    // In layout coordinates, the middle of the output whose workspace has the focus: where a
    // person works when no window has the focus (an empty workspace).
    std::optional<Point> focusedOutputCentre();
    // The frames (as in the list) of the windows sway drew above that one when the list was
    // last read, the topmost first; a floating window lies over the focused tiled one.
    std::vector<Rect> framesAbove(std::uint32_t windowID) const;

    // Told false once when sway's socket closes while watched (a restart, an exit), and true
    // when a connection is made again; it is tried each second meanwhile. While closed, the
    // list reads as unknown.
    void setConnectionHandler(std::function<void(bool connected)> handler) {
        connectionHandler_ = std::move(handler);
    }
    bool isConnected() const { return !closed_; }

    // Where the list hears of input on the seat: registers a handler called after each.
    using InputWatch = std::function<Registration(std::function<void()>)>;
    void setInputWatch(InputWatch watch) { inputWatch_ = std::move(watch); }

private:
    std::optional<sway::Windows> readTree();
    void setListening(bool on);
    // Subscribes on a new connection; false when sway does not answer.
    bool subscribe();
    void connectionClosed();
    void eventArrived(const sway::Message& message);
    // Starts, speeds up, slows down or stops the look at a floating focused window.
    void followFloating(const sway::Windows& windows);
    void lookAtFloating();
    void inputArrived();
    // Hands the watchers the tree's list when it changed.
    void tell(const sway::Windows& windows);

    MainLoop& loop_;
    std::string socketPath_;
    std::function<Point()> origin_;
    std::unique_ptr<sway::Connection> requests_;
    std::unique_ptr<sway::Connection> events_;
    SharedInterest watchers_;
    HandlerRegistry<std::function<void(const WindowListChange&)>> changeHandlers_;
    WindowListNews news_;
    std::map<WorkspaceEvent, HandlerRegistry<std::function<void()>>> observers_;
    std::function<void(bool)> connectionHandler_;
    // The tree read for the event being told, while it is told.
    std::optional<sway::Windows> current_;
    Registration retry_;
    Registration floatingLook_;
    InputWatch inputWatch_;
    Registration input_;
    Registration inputLook_;
    Seconds lastInputLook_ = -1e9;
    Seconds floatingInterval_ = 0;
    std::optional<Rect> floatingFrame_;
    Seconds floatingMovedAt_ = -1e9;
    bool closed_ = false;
    std::optional<std::int32_t> focusedPID_;
    bool focusKnown_ = false;
    // How the windows were drawn at the last read.
    std::vector<sway::Stacked> stacking_;
};

} // namespace lumenveil
