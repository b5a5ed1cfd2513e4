// The drag-following half of WindowTracker: mouse monitors, drag timers, the drag step and the
// widening of the dragged window's cut-out.
#include "platform/EventMonitors.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "tracking/OnScreenWindows.h"
#include "tracking/WindowTracker.h"

namespace lumenveil {

void WindowTracker::setDragFollowEnabled(bool enabled) {
    if (enabled == dragFollowEnabled_) {
        return;
    }
    dragFollowEnabled_ = enabled;
    if (enabled) {
        installMouseMonitors();
        return;
    }
    removeMouseMonitors();
    // Must be read before the phase is reset below, or the drag that was cut short would go
    // unnoticed.
    const bool wasFollowing = !isIdle(dragMachine_.phase);
    stopDragTimers();
    dragMachine_.phase = dragphase::Idle{};
    // A drag cut short had suspended polling; without this the tracker would stop noticing
    // windows altogether.
    if (wasFollowing) {
        endDrag();
    }
}

void WindowTracker::installMouseMonitors() {
    // Clearing first keeps a single set of monitors; a second set would handle each press and
    // release twice.
    removeMouseMonitors();
    const EventMask mask = eventMaskFor(EventType::leftMouseDown) |
                           eventMaskFor(EventType::leftMouseUp) |
                           eventMaskFor(EventType::leftMouseDragged);
    auto handler = [this, weak = weak_from_this()](const InputEvent& event) {
        if (!weak.expired()) {
            // The event is captured by value because the work runs after the handler has returned.
            // Handling it on a later turn also means that following may have been switched off by
            // then, which handleMouseEvent checks.
            postWeakly([event](WindowTracker& tracker) { tracker.handleMouseEvent(event); });
        }
    };
    if (auto monitor = services_.eventMonitors.addGlobalMonitor(mask, handler)) {
        mouseMonitors_.push_back(std::move(*monitor));
    }
    if (auto monitor = services_.eventMonitors.addLocalMonitor(mask, handler)) {
        mouseMonitors_.push_back(std::move(*monitor));
    }
}

void WindowTracker::removeMouseMonitors() {
    mouseMonitors_.clear();
}

void WindowTracker::startDragTimers() {
    // Also makes a restart possible while a clock is running, as when a new press arrives during
    // settling.
    stopDragTimers();
    displayLinkProxy_->onTick = [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->tickFromClock();
        }
    };
    if (auto link = services_.displayLinks.createForMainScreen(
            [proxy = std::weak_ptr<DisplayLinkProxy>(displayLinkProxy_)] {
                // Each tick passes from the link through the proxy to the tracker, and both steps
                // hold weak references, so a late tick finds nothing to call once either is gone.
                if (auto p = proxy.lock()) {
                    p->tick();
                }
            })) {
        dragDisplayLink_ = std::move(*link);
        return;
    }
    // Only without a display link: two clocks would step the drag twice a frame.
    dragFallbackTimer_ =
        services_.mainLoop.schedule(kDragTickInterval, kDragTickInterval / 10, true, [this] {
            postWeakly([](WindowTracker& tracker) { tracker.tickFromClock(); });
        });
}

void WindowTracker::tickFromClock() {
    // A pointer motion stepped the drag moments ago; this frame is drawn already.
    if (services_.mainLoop.uptime() - lastDragTick_ < kDragTickInterval / 2) {
        return;
    }
    tickDrag();
}

void WindowTracker::stopDragTimers() {
    dragDisplayLink_.cancel();
    dragFallbackTimer_.cancel();
}

void WindowTracker::endDrag() {
    dragMachine_.phase = dragphase::Idle{};
    stopDragTimers();
    // Only a tracking tracker polls: a drag step queued before stop must not restart polling.
    if (isTracking()) {
        setPollInterval(kPollInterval);
        // What the platform told meanwhile was held for the drag's end.
        if (pendingChange_) {
            postWeakly([](WindowTracker& tracker) { tracker.takePushed(); });
        }
    }
}

void WindowTracker::handleMouseEvent(const InputEvent& event) {
    if (!dragFollowEnabled_) {
        return;
    }
    switch (event.type) {
    case EventType::leftMouseDragged:
        // A motion steps the drag at once, but no more than once a frame: pointers report up
        // to a thousand motions a second.
        if (dragRefreshMode_ != DragRefreshMode::standard &&
            services_.mainLoop.uptime() - lastDragTick_ >= kDragTickInterval) {
            tickDrag();
        }
        return;
    case EventType::leftMouseDown: {
        if (!callbacks_.dragTarget) {
            return;
        }
        const auto target = callbacks_.dragTarget();
        if (!target) {
            return;
        }
        const auto screens = services_.screens.screens();
        // The target's frame has its origin at the top left with y downward, so it is converted
        // with the primary display's height before being compared with the pointer.
        const Rect flipped = toScreenRect(target->frame, primaryDisplayHeight(screens));
        if (flipped.contains(services_.pointer.location())) {
            // Replaces whatever phase was there, so a press during settling starts afresh with a
            // new anchor. Polling stops because the drag steps now read the window themselves.
            dragMachine_.phase = dragphase::Armed{target->windowID, target->frame};
            setPollInterval(0);
            startDragTimers();
        }
        return;
    }
    case EventType::leftMouseUp: {
        const Seconds now = services_.mainLoop.uptime();
        // A fallback for when the window cannot be read below: the anchor while armed, otherwise
        // the cached bounds.
        Rect last = currentDragFrame().value_or(Rect{});
        bool delivered = false;
        if (const auto windowID = followedWindowID(dragMachine_.phase)) {
            if (auto record = services_.windowServer.window(*windowID)) {
                last = record->bounds;
                // Runs before the phase changes, so this report still carries the phase from
                // before the release. Having delivered, it makes the onDragRefresh call at the end
                // unnecessary.
                mergeWindow(*record);
                delivered = true;
            }
        }
        if (isIdle(dragMachine_.phase)) {
            endDrag();
        } else if (std::holds_alternative<dragphase::Armed>(dragMachine_.phase)) {
            // A click without movement ends at once.
            endDrag();
        } else if (const auto* dragging = std::get_if<dragphase::Dragging>(&dragMachine_.phase)) {
            // Stillness is counted from the release, so a window let go at 5.00 is followed until
            // at least 5.10, and longer if it is still moving.
            dragMachine_.phase =
                dragphase::Settling{dragging->windowID, dragging->anchor, last, now};
            setPollInterval(0);
            startDragTimers();
        } else {
            // Already settling: the phase keeps its own last frame and start of stillness, and
            // only the clocks are renewed.
            setPollInterval(0);
            startDragTimers();
        }
        // Reached for a release with nothing followed as well, since no window was delivered then
        // either.
        if (callbacks_.onDragRefresh && !delivered) {
            callbacks_.onDragRefresh(report());
        }
        return;
    }
    case EventType::flagsChanged:
        return;
    }
}

void WindowTracker::tickDrag() {
    const auto windowID = followedWindowID(dragMachine_.phase);
    // Motions also arrive when the press was outside the target window, and queued ticks can
    // arrive after a drag has ended.
    if (!windowID) {
        endDrag();
        return;
    }
    const Seconds now = services_.mainLoop.uptime();
    const auto record = services_.windowServer.window(*windowID);
    if (!record) {
        // A window closed while settling can never hold still; give up rather than keep the
        // drag timers running and polling suspended.
        const auto* settling = std::get_if<dragphase::Settling>(&dragMachine_.phase);
        // The second counts from the last movement seen: if that was at 20.0, the first failed
        // reading at or after 21.0 ends the drag. While armed or dragging, a failed reading is
        // skipped and the release decides.
        if (settling && now - settling->stableSince >= kSettlingGiveUpTime) {
            endDrag();
            if (callbacks_.onDragRefresh) {
                callbacks_.onDragRefresh(report());
            }
        }
        return;
    }
    lastDragTick_ = now;
    // A copy, because observe overwrites the phase in place.
    const auto before = dragMachine_.phase;
    dragMachine_.observe(*windowID, record->bounds, now);
    const auto* cached = cachedWindow(*windowID);
    // The whole record is compared, not just its frame, and a change of phase alone is enough for
    // a delivery.
    const bool unchanged = cached && *cached == *record && dragMachine_.phase == before;
    if (isIdle(dragMachine_.phase)) {
        // Comes before the delivery below so that the final report is already idle and has no
        // swept window; otherwise the owner would go on drawing the widened area.
        endDrag();
    }
    // A window held still mid-drag changes nothing on screen; a delivery renders by itself.
    if (!unchanged) {
        mergeWindow(*record);
    }
}

std::optional<Rect> WindowTracker::currentDragFrame() const {
    if (const auto* armed = std::get_if<dragphase::Armed>(&dragMachine_.phase)) {
        return armed->anchor;
    }
    const auto windowID = followedWindowID(dragMachine_.phase);
    if (!windowID) {
        return std::nullopt;
    }
    const auto* cached = cachedWindow(*windowID);
    return cached ? std::optional<Rect>(cached->bounds) : std::nullopt;
}

std::optional<WindowRecord> WindowTracker::sweptWindow() const {
    const bool moving = std::holds_alternative<dragphase::Dragging>(dragMachine_.phase) ||
                        std::holds_alternative<dragphase::Settling>(dragMachine_.phase);
    if (!moving) {
        return std::nullopt;
    }
    const auto* cached = cachedWindow(*followedWindowID(dragMachine_.phase));
    // Written this way round so that a width that is not a number is refused along with zero and
    // negative ones.
    if (!cached || !(cached->bounds.width > 0)) {
        return std::nullopt;
    }
    const double margin = dragRefreshMode_ == DragRefreshMode::maximum ? 120.0 : 60.0;
    WindowRecord swept = *cached;
    // Spans the frame at the press and the latest one, not the path between them. An anchor from x
    // 100 to 500 and a window now at 300 to 700 give 100 to 700, and a margin of 60 makes that 40
    // to 760. The anchor is present because both moving phases carry one.
    swept.bounds = dragAnchor(dragMachine_.phase)->united(cached->bounds).outset(margin);
    return swept;
}

// Works on its own copy of the list, so the cached windows keep their true frames.
std::vector<WindowRecord> withSweptWindow(std::vector<WindowRecord> windows,
                                          const std::optional<WindowRecord>& swept) {
    if (!swept) {
        return windows;
    }
    for (auto& window : windows) {
        if (window.windowID == swept->windowID) {
            // Only the bounds are taken over; the window keeps its place in the front-to-back
            // order and its other fields.
            window.bounds = swept->bounds;
            return windows;
        }
    }
    windows.push_back(*swept);
    return windows;
}

} // namespace lumenveil
