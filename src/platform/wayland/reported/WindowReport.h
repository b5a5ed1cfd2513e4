#pragma once

#include "base/Geometry.h"
#include "platform/WindowRecord.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenveil::reported {

// The version of the window report that our KWin script (data/kwin/windows.js) and our GNOME
// Shell extension (data/gnome-shell/extension.js) send; both describe it. It changes only where
// a reader of the old form would misread the new one: a field added later is optional, and a
// reader passes over fields it does not know, so an older half and a newer program (or the
// other way round) still understand each other.
inline constexpr int kReportVersion = 1;

// One window as the compositor's half describes it.
struct ReportedWindow {
    std::string id;
    std::string appId;
    std::string caption;
    std::string kind;
    std::int32_t pid = 0;
    Rect frame;
    bool keepAbove = false;
    bool fullScreen = false;
    bool shown = false;
};

// One report: every window the compositor manages, bottom to top, the active one's id, the
// desktop and activity shown, and the output that holds the pointer.
struct Report {
    std::string active;
    std::string space;
    std::vector<ReportedWindow> windows;
    // In the compositor's coordinates; nothing from a half too old to say (or a nonsensical
    // rectangle).
    std::optional<Rect> pointerOutput;
};

// What a report's version says about it.
enum class ReportProblem { none, notAReport, otherVersion };

// Nothing when the text is not a report of this version; `problem` says which.
std::optional<Report> parseReport(std::string_view json, ReportProblem* problem = nullptr);

// The window list a report amounts to.
struct Windows {
    // Shown windows, frontmost first, frames moved so that `origin` becomes the list's origin.
    std::vector<WindowRecord> onScreen;
    std::optional<std::int32_t> focusedPID;
    // Every application with a normal window anywhere, one entry per process.
    std::vector<RunningApplication> running;
    // Every window the report holds, shown or not (minimised, on another desktop).
    std::vector<ExistingWindow> existing;
};

// The compositor names windows by a text of its own (KWin a UUID, the Shell a sequence
// number); the program numbers them. A window keeps its number for as
// long as the program runs (numbers of windows long gone are forgotten past a few thousand).
class WindowNumbers {
public:
    std::uint32_t numberOf(const std::string& id);
    // The compositor's name of a window numbered so; "" for a number never given or forgotten.
    std::string idOf(std::uint32_t number) const;

private:
    std::map<std::string, std::uint32_t> numbers_;
    std::map<std::uint32_t, std::string> ids_;
    std::uint32_t next_ = 1;
};

Windows windowsOf(const Report& report, Point origin, WindowNumbers& numbers);

} // namespace lumenveil::reported
