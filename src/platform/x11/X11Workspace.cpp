/*
 * Passes each event of the window list on to the observers registered for it; the frontmost
 * application is asked of the list every time.
 */
#include "platform/x11/X11Workspace.h"

namespace lumenveil {

X11Workspace::X11Workspace(X11WindowList& windows)
    : windows_(windows) {
    windows_.setChangeHandler([this](WorkspaceEvent event) { observers_[event].call(); });
}

std::optional<std::int32_t> X11Workspace::frontmostApplicationPID() {
    return windows_.activePID();
}

Registration X11Workspace::addObserver(WorkspaceEvent event, std::function<void()> handler) {
    return observers_[event].add(std::move(handler));
}

} // namespace lumenveil
