#pragma once

#include "base/Geometry.h"
#include "platform/HandlerRegistry.h"
#include "platform/MainLoop.h"
#include "platform/SharedInterest.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/wayland/SwayConnection.h"
#include "platform/wayland/SwayTree.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace lumenveil {

// sway's windows through its IPC. The tree is read whenever the list is read: sway sends no
// event when a floating window moves, so a cache would go stale. While watched, a second
// connection hears window and workspace events and tells the watchers at once; the workspace
// events the program observes come from the same news.
class SwayWindowList final : public WindowServer, public Workspace {
public:
    // `origin`: where the primary output's corner lies in sway's layout.
    SwayWindowList(MainLoop& loop, std::string socketPath, std::function<Point()> origin);
    ~SwayWindowList() override;

    std::optional<std::vector<WindowRecord>> onScreenWindows() override;
    std::optional<WindowRecord> window(std::uint32_t windowID) override;
    std::vector<RunningApplication> runningApplications() override;
    Registration watchChanges(std::function<void()> changed) override;

    std::optional<std::int32_t> frontmostApplicationPID() override;
    Registration addObserver(WorkspaceEvent event, std::function<void()> handler) override;

    // Called once each time sway's socket closes (a restart, an exit).
    void setClosedHandler(std::function<void()> handler) { closedHandler_ = std::move(handler); }

private:
    std::optional<sway::Windows> readTree();
    void setListening(bool on);
    void eventArrived(const sway::Message& message);

    MainLoop& loop_;
    std::string socketPath_;
    std::function<Point()> origin_;
    std::unique_ptr<sway::Connection> requests_;
    std::unique_ptr<sway::Connection> events_;
    SharedInterest watchers_;
    HandlerRegistry<std::function<void()>> changeHandlers_;
    std::map<WorkspaceEvent, HandlerRegistry<std::function<void()>>> observers_;
    std::function<void()> closedHandler_;
    std::optional<std::int32_t> focusedPID_;
    bool focusKnown_ = false;
};

} // namespace lumenveil
