#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Workspace.h"
#include "platform/x11/X11WindowList.h"

#include <map>

namespace lumenveil {

// The running applications as the window list sees them: the frontmost one owns the active
// window; activation, desktop switches, hiding and the last window closing are reported.
class X11Workspace final : public Workspace {
public:
    explicit X11Workspace(X11WindowList& windows);
    std::optional<std::int32_t> frontmostApplicationPID() override;
    Registration addObserver(WorkspaceEvent event, std::function<void()> handler) override;

private:
    X11WindowList& windows_;
    std::map<WorkspaceEvent, HandlerRegistry<std::function<void()>>> observers_;
};

} // namespace lumenveil
