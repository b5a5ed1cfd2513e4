#pragma once

#include "platform/EventMonitors.h"
#include "platform/MainLoop.h"
#include "platform/WindowRecord.h"
#include "platform/WindowServer.h"
#include "prefs/Preferences.h"
#include "tracking/WindowDragFollowStateMachine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenveil {

class DisplayLinks;
class Pointer;
class Screens;
class Workspace;

// The display link's target: it holds a callback, never the tracker, so the link cannot keep the
// tracker alive.
struct DisplayLinkProxy {
    std::function<void()> onTick;
    void tick() {
        if (onTick) {
            onTick();
        }
    }
};

// Keeps the engine's picture of the on-screen windows current: takes each change the platform
// hands over (or, where the platform cannot tell, polls the list ten times a second and
// compares signatures), calls back only when something drawn changed (or at once for
// application and Space changes), and follows a dragged window at display rate.
class WindowTracker : public std::enable_shared_from_this<WindowTracker> {
public:
    struct Services {
        MainLoop& mainLoop;
        WindowServer& windowServer;
        Workspace& workspace;
        Screens& screens;
        Pointer& pointer;
        EventMonitors& eventMonitors;
        DisplayLinks& displayLinks;
    };
    struct DragTarget {
        std::uint32_t windowID = 0;
        // Window-list coordinates.
        Rect frame;
    };
    // What the tracker hands its owner with every change; everything the owner draws from.
    struct Report {
        // Front to back; the program's own panels are never among them.
        const std::vector<WindowRecord>& windows;
        // The same list, to keep without a copy.
        WindowList list;
        // Every window that exists, shown or not, as the platform last told it with the list;
        // none where it cannot tell or the list was read rather than told.
        ExistingWindows existing;
        std::optional<std::int32_t> frontmostPID;
        // The followed drag.
        const WindowDragFollowPhase& drag;
        // While the followed window moves: that window grown to the whole area swept since the
        // press, which its cut-out takes so that it is never clipped between two readings.
        std::optional<WindowRecord> swept;
    };
    using ChangeCallback = std::function<void(const Report&)>;

    static constexpr Seconds kPollInterval = 0.1;
    static constexpr Seconds kDragTickInterval = 1.0 / 60.0;
    // Past this, a window that cannot be read while settling is given up on.
    static constexpr Seconds kSettlingGiveUpTime = 1.0;

    // What the tracker hands back to its owner, fixed when it is made.
    struct Callbacks {
        // Called with a new list.
        ChangeCallback onChange;
        // Called after a drag step that changed the phase without a new list (onChange draws
        // by itself): a release, a drag given up.
        ChangeCallback onDragRefresh;
        // The window whose drag may be followed.
        std::function<std::optional<DragTarget>()> dragTarget;
    };

    static std::shared_ptr<WindowTracker> create(Services services, Callbacks callbacks = {});
    ~WindowTracker();
    WindowTracker(const WindowTracker&) = delete;
    WindowTracker& operator=(const WindowTracker&) = delete;

    // Copied from the settings; read by the drag steps and the widening.
    DragRefreshMode dragRefreshMode() const { return dragRefreshMode_; }
    void setDragRefreshMode(DragRefreshMode mode) { dragRefreshMode_ = mode; }

    void start();
    void stop();
    void refresh(bool force);
    void setPollInterval(Seconds seconds);
    // Replaces the window's record (or puts it first) and always calls back.
    void mergeWindow(const WindowRecord& record);

    bool dragFollowEnabled() const { return dragFollowEnabled_; }
    void setDragFollowEnabled(bool enabled);
    void handleMouseEvent(const InputEvent& event);
    void tickDrag();
    // The followed window's frame: the anchor while armed, the cached bounds while dragging or
    // settling.
    std::optional<Rect> currentDragFrame() const;
    // The followed window over the whole area swept since the press, while it moves.
    std::optional<WindowRecord> sweptWindow() const;
    Report report() const;

    const WindowDragFollowStateMachine& dragMachine() const { return dragMachine_; }
    const std::vector<WindowRecord>& cachedWindows() const { return *cachedWindows_; }
    std::int64_t lastSignature() const { return lastSignature_; }
    Seconds interval() const { return interval_; }
    bool isPolling() const { return pollTimer_.isActive(); }
    bool isTracking() const { return !workspaceObservers_.empty(); }
    bool dragTimersRunning() const {
        return dragDisplayLink_.isActive() || dragFallbackTimer_.isActive();
    }

private:
    WindowTracker(Services services, Callbacks callbacks);

    // The platform read a change of the list: take it now, at most once a display frame.
    void windowsChanged(const WindowListChange& change);
    // Delivers the change last handed over, when it or the frontmost process is news.
    void takePushed();
    // A workspace event: one forced refresh on a later turn, unless one happens first.
    void requestForcedRefresh();
    // Runs the work on a later turn of the loop if the tracker still exists then.
    void postWeakly(std::function<void(WindowTracker&)> work);
    const WindowRecord* cachedWindow(std::uint32_t windowID) const;
    void installMouseMonitors();
    void removeMouseMonitors();
    void startDragTimers();
    // A display-link or fallback-timer step, skipped right after a motion step.
    void tickFromClock();
    void stopDragTimers();
    void endDrag();

    Services services_;
    Callbacks callbacks_;
    DragRefreshMode dragRefreshMode_ = DragRefreshMode::high;
    WindowDragFollowStateMachine dragMachine_;
    Registration pollTimer_;
    std::vector<Registration> workspaceObservers_;
    // The window list kept current by the server's notifications while tracking.
    Registration windowWatch_;
    std::int64_t lastSignature_ = 0;
    bool forcePending_ = false;
    bool forcedRefreshPosted_ = false;
    Seconds lastPushedRefresh_ = -1e9;
    Registration pushedRefresh_;
    // Set while the platform tells every change: no polling then.
    bool pushed_ = false;
    // The newest change not taken yet (held while a drag is followed).
    std::optional<WindowListChange> pendingChange_;
    Seconds interval_ = kPollInterval;
    WindowList cachedWindows_ = std::make_shared<const std::vector<WindowRecord>>();
    ExistingWindows cachedExisting_;
    std::optional<std::int32_t> frontmostPID_;
    Registration dragDisplayLink_;
    Seconds lastDragTick_ = -1e9;
    Registration dragFallbackTimer_;
    std::vector<Registration> mouseMonitors_;
    bool dragFollowEnabled_ = false;
    std::shared_ptr<DisplayLinkProxy> displayLinkProxy_ = std::make_shared<DisplayLinkProxy>();
};

// The list with the swept window in place of the window it widens (appended when absent).
std::vector<WindowRecord> withSweptWindow(std::vector<WindowRecord> windows,
                                          const std::optional<WindowRecord>& swept);

} // namespace lumenveil
