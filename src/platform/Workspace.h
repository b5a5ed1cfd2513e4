#pragma once

#include "base/Registration.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace lumenveil {

enum class WorkspaceEvent {
    didActivateApplication,
    activeSpaceDidChange,
    didHideApplication,
    didUnhideApplication,
    didTerminateApplication,
};

// The running applications as the desktop sees them.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The process of the application that has the keyboard focus, if any.
    virtual std::optional<std::int32_t> frontmostApplicationPID() = 0;
    // The handler runs on the main loop each time the event happens.
    virtual Registration addObserver(WorkspaceEvent event, std::function<void()> handler) = 0;
};

} // namespace lumenveil
