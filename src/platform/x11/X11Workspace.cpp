#include "platform/x11/X11Workspace.h"

namespace lumenveil {

X11Workspace::X11Workspace(X11WindowList& windows)
    : windows_(windows) {
    windows_.setChangeHandler([this](X11WindowList::Change change) {
        switch (change) {
        case X11WindowList::Change::activeApplication:
            observers_[WorkspaceEvent::didActivateApplication].call();
            break;
        case X11WindowList::Change::currentDesktop:
            observers_[WorkspaceEvent::activeSpaceDidChange].call();
            break;
        case X11WindowList::Change::hidden:
            observers_[WorkspaceEvent::didHideApplication].call();
            break;
        case X11WindowList::Change::unhidden:
            observers_[WorkspaceEvent::didUnhideApplication].call();
            break;
        case X11WindowList::Change::applicationGone:
            observers_[WorkspaceEvent::didTerminateApplication].call();
            break;
        }
    });
}

std::optional<std::int32_t> X11Workspace::frontmostApplicationPID() {
    return windows_.activePID();
}

Registration X11Workspace::addObserver(WorkspaceEvent event, std::function<void()> handler) {
    return observers_[event].add(std::move(handler));
}

} // namespace lumenveil
