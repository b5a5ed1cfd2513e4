#pragma once

#include "base/Geometry.h"
#include "platform/HandlerRegistry.h"
#include "platform/MainLoop.h"
#include "platform/SharedInterest.h"
#include "platform/WindowListNews.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/wayland/reported/WindowReport.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenveil {

// The compositor's windows as its half of ours (the KWin script, the Shell extension) reports
// them: the whole list at each change, pushed to the program, so a read costs nothing. The
// reports come only while somebody watches (with
// every effect off, a dragged window costs the program nothing); reads between watches give
// the last report, but the running applications asked for are fetched afresh.
class ReportedWindowList final : public WindowServer, public Workspace {
public:
    // `setReporting(true)` starts the reports, `(false)` stops them; `origin`: where the primary
    // output's corner lies in the compositor's coordinates.
    ReportedWindowList(std::function<void(bool on)> setReporting, std::function<Point()> origin);
    ~ReportedWindowList() override;

    // One report's text, as it was sent; false when it is not a report of our version, which is
    // dropped and said once.
    bool take(std::string_view json);
    // The reports stopped (the compositor went, or refused them): the list is unknown until the
    // next report.
    void forget();

    std::optional<std::vector<WindowRecord>> onScreenWindows() override;
    std::optional<WindowRecord> window(std::uint32_t windowID) override;
    // Those of the last report.
    std::vector<RunningApplication> runningApplications() override;
    // Those of the next report: fetched while nobody watches, else the one due.
    Registration askRunningApplications(RunningAnswer answer) override;
    Registration watchChanges(std::function<void(const WindowListChange&)> changed) override;
    bool tellsChanges() const override { return true; }

    std::optional<std::int32_t> frontmostApplicationPID() override;
    Registration addObserver(WorkspaceEvent event, std::function<void()> handler) override;

    // The compositor's name of the active window in the last report ("" for none).
    const std::string& activeId() const { return active_; }
    // The compositor's name of a window of the list; "" for one it never reported.
    std::string compositorId(std::uint32_t windowID) const { return numbers_.idOf(windowID); }
    // The frames (as in the list) of the shown windows above that one in the last report, the
    // topmost first: keep-above windows, docks and popups over the active window.
    std::vector<Rect> framesAbove(std::uint32_t windowID) const;
    // In the compositor's coordinates, the middle of the display a person works on: the output
    // the compositor says holds the pointer; from a half too old to say, the active window's
    // middle (never a dock's, a panel's or a window kept above it). Nothing before a report,
    // and with neither.
    std::optional<Point> pointerCentre() const;
    // How many reports were taken; for the doctor and the tests.
    int reports() const { return reports_; }
    // `fetch`: has one report sent, for a list of running applications asked while nobody
    // watches (the settings window's, with every effect off, and the doctor's); the report
    // comes to take(), at once or later, or noReport() says it will not.
    void setFetch(std::function<void()> fetch) { fetch_ = std::move(fetch); }
    // The report fetched will not come (the script would not run, or sent nothing in time):
    // those who asked get the last one's applications.
    void noReport();

private:
    std::function<void(bool)> setReporting_;
    std::function<Point()> origin_;
    void answerAsked();

    std::function<void()> fetch_;
    bool fetching_ = false;
    HandlerRegistry<RunningAnswer> asked_;
    SharedInterest watchers_;
    HandlerRegistry<std::function<void(const WindowListChange&)>> changeHandlers_;
    WindowListNews news_;
    std::map<WorkspaceEvent, HandlerRegistry<std::function<void()>>> observers_;
    reported::WindowNumbers numbers_;
    std::optional<reported::Windows> current_;
    std::string space_;
    std::string active_;
    std::optional<Rect> pointerOutput_;
    std::optional<Rect> activeFrame_;
    int reports_ = 0;
    bool warnedVersion_ = false;
};

} // namespace lumenveil
