#include "tracking/WindowTracker.h"

#include "platform/EventMonitors.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "tracking/OnScreenWindows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumenveil {

std::shared_ptr<WindowTracker> WindowTracker::create(Services services, Callbacks callbacks) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required: without it weak_from_this is empty and posted work would never run.
    return std::shared_ptr<WindowTracker>(new WindowTracker(services, std::move(callbacks)));
}

WindowTracker::WindowTracker(Services services, Callbacks callbacks)
    : services_(services)
    , callbacks_(std::move(callbacks)) {}

WindowTracker::~WindowTracker() = default;

void WindowTracker::postWeakly(std::function<void(WindowTracker&)> work) {
    services_.mainLoop.post([weak = weak_from_this(), work = std::move(work)] {
        // The lock also keeps the tracker alive until the work returns, even if a callback drops
        // the owner's last reference.
        if (auto self = weak.lock()) {
            work(*self);
        }
    });
}

void WindowTracker::start() {
    // While a drag is followed polling is suspended, so the poll timer alone cannot tell that
    // tracking is on; the observers can, and registering them twice would double every refresh.
    if (isPolling() || isTracking()) {
        return;
    }
    for (const auto event :
         {WorkspaceEvent::didActivateApplication, WorkspaceEvent::activeSpaceDidChange,
          WorkspaceEvent::didHideApplication, WorkspaceEvent::didUnhideApplication,
          WorkspaceEvent::didTerminateApplication}) {
        workspaceObservers_.push_back(
            services_.workspace.addObserver(event, [this, weak = weak_from_this()] {
                if (!weak.expired()) {
                    requestForcedRefresh();
                }
            }));
    }
    windowWatch_ = services_.windowServer.watchChanges(
        [this](const WindowListChange& change) { windowsChanged(change); });
    pushed_ = services_.windowServer.tellsChanges();
    setPollInterval(kPollInterval);
    refresh(true);
}

void WindowTracker::stop() {
    pollTimer_.cancel();
    stopDragTimers();
    if (dragFollowEnabled_) {
        dragFollowEnabled_ = false;
        removeMouseMonitors();
        stopDragTimers();
        dragMachine_.phase = dragphase::Idle{};
    }
    workspaceObservers_.clear();
    windowWatch_.cancel();
    pushedRefresh_.cancel();
    pendingChange_.reset();
    pushed_ = false;
}

void WindowTracker::requestForcedRefresh() {
    forcePending_ = true;
    if (forcedRefreshPosted_) {
        return;
    }
    forcedRefreshPosted_ = true;
    postWeakly([](WindowTracker& tracker) {
        tracker.forcedRefreshPosted_ = false;
        // A pushed refresh may have taken it meanwhile. Where the platform tells every
        // change, what it told last is current: nothing to read.
        if (tracker.forcePending_) {
            if (tracker.pushed_) {
                tracker.takePushed();
            } else {
                tracker.refresh(true);
            }
        }
    });
}

void WindowTracker::windowsChanged(const WindowListChange& change) {
    const bool redraw = change.redraw || (pendingChange_ && pendingChange_->redraw);
    pendingChange_ = WindowListChange{change.windows, change.existing, redraw};
    // A followed drag reads its window at display rate by itself; the rest waits for its end.
    if (!isIdle(dragMachine_.phase) || pushedRefresh_.isActive()) {
        return;
    }
    const Seconds wait = lastPushedRefresh_ + kDragTickInterval - services_.mainLoop.uptime();
    auto run = [this] {
        lastPushedRefresh_ = services_.mainLoop.uptime();
        takePushed();
    };
    if (wait <= 0) {
        run();
    } else {
        pushedRefresh_ = services_.mainLoop.schedule(wait, 0, false, run);
    }
}

void WindowTracker::takePushed() {
    const bool force = std::exchange(forcePending_, false);
    bool redraw = false;
    // Which windows exist changed (a hidden one closed, say): nothing drawn changed, but the
    // owner must hear of it.
    bool existingChanged = false;
    if (pendingChange_ && pendingChange_->windows) {
        redraw = pendingChange_->redraw;
        existingChanged = pendingChange_->existing != cachedExisting_;
        cachedWindows_ = std::move(pendingChange_->windows);
        cachedExisting_ = std::move(pendingChange_->existing);
    }
    pendingChange_.reset();
    const auto frontmost = services_.workspace.frontmostApplicationPID();
    const bool news = force || redraw || existingChanged || frontmost != frontmostPID_;
    frontmostPID_ = frontmost;
    if (!news) {
        return;
    }
    lastSignature_ = windowListSignature(*cachedWindows_, frontmostPID_);
    if (callbacks_.onChange) {
        callbacks_.onChange(report());
    }
}

void WindowTracker::refresh(bool force) {
    force = force || forcePending_;
    forcePending_ = false;
    // What is read now is newer than any change still waiting.
    pendingChange_.reset();
    auto windows = services_.windowServer.onScreenWindows().value_or(std::vector<WindowRecord>{});
    const auto frontmost = services_.workspace.frontmostApplicationPID();
    const auto signature = windowListSignature(windows, frontmost);
    if (!force && signature == lastSignature_) {
        return;
    }
    lastSignature_ = signature;
    cachedWindows_ = std::make_shared<const std::vector<WindowRecord>>(std::move(windows));
    // A read says only what is on screen.
    cachedExisting_.reset();
    frontmostPID_ = frontmost;
    if (callbacks_.onChange) {
        callbacks_.onChange(report());
    }
}

WindowTracker::Report WindowTracker::report() const {
    return Report{*cachedWindows_, cachedWindows_, cachedExisting_, frontmostPID_,
                  dragMachine_.phase, sweptWindow()};
}

void WindowTracker::setPollInterval(Seconds seconds) {
    if (isPolling() && std::abs(interval_ - seconds) < 0.01) {
        return;
    }
    interval_ = seconds;
    pollTimer_.cancel();
    // A platform that tells every change is never polled.
    if (seconds > 0 && !pushed_) {
        pollTimer_ = services_.mainLoop.schedule(seconds, seconds / 10, true, [this] {
            postWeakly([](WindowTracker& tracker) { tracker.refresh(false); });
        });
    }
}

void WindowTracker::mergeWindow(const WindowRecord& record) {
    // Copied, not changed in place: the owner may keep the list it was handed.
    auto windows = *cachedWindows_;
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const WindowRecord& w) { return w.windowID == record.windowID; });
    if (it != windows.end()) {
        *it = record;
    } else {
        windows.insert(windows.begin(), record);
    }
    cachedWindows_ = std::make_shared<const std::vector<WindowRecord>>(std::move(windows));
    frontmostPID_ = services_.workspace.frontmostApplicationPID();
    lastSignature_ = windowListSignature(*cachedWindows_, frontmostPID_);
    if (callbacks_.onChange) {
        callbacks_.onChange(report());
    }
}

const WindowRecord* WindowTracker::cachedWindow(std::uint32_t windowID) const {
    for (const auto& window : *cachedWindows_) {
        if (window.windowID == windowID) {
            return &window;
        }
    }
    return nullptr;
}

} // namespace lumenveil
