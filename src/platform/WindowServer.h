#pragma once

#include "base/LooseValue.h"
#include "base/Registration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenveil {

// Keys of one window-list entry. Bounds are a nested dictionary with the keys x, y, width and
// height, in points, origin at the top-left corner of the primary display, y growing downward.
namespace windowinfo {
inline constexpr std::string_view number = "number";
inline constexpr std::string_view ownerPID = "ownerPID";
inline constexpr std::string_view layer = "layer";
inline constexpr std::string_view alpha = "alpha";
inline constexpr std::string_view bounds = "bounds";
inline constexpr std::string_view ownerName = "ownerName";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view boundsX = "X";
inline constexpr std::string_view boundsY = "Y";
inline constexpr std::string_view boundsWidth = "Width";
inline constexpr std::string_view boundsHeight = "Height";
} // namespace windowinfo

// An application with a window of the normal level somewhere: on another workspace or
// minimised too. Its name may be empty.
struct RunningApplication {
    std::int32_t pid = 0;
    std::string id;
    std::string name;
    bool operator==(const RunningApplication&) const = default;
};

// The window server's list of windows. Entries are loosely typed, as the server reports them;
// the reader checks every type.
class WindowServer {
public:
    virtual ~WindowServer() = default;
    // Every on-screen window, frontmost first; nothing when the query fails.
    virtual std::optional<std::vector<LooseValue>> copyOnScreenWindows() = 0;
    // The list for one window by number (empty when it is gone); nothing when the query fails.
    virtual std::optional<std::vector<LooseValue>> copyWindow(std::uint32_t windowID) = 0;
    // The application identifier of the process, or nothing when it has none.
    virtual std::optional<std::string> applicationID(std::int32_t pid) = 0;
    // Every application with an identifier and a normal window, wherever the window is, in
    // the order the server gives; one entry per process.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // Keeps the list current from the server's notifications for as long as the registration
    // lives. Without one, a platform may stop listening, so that moving windows costs the
    // program nothing while it shows nothing, and each read asks afresh.
    virtual Registration watchChanges() { return Registration(); }
};

} // namespace lumenveil

namespace lumenveil::windowlevel {
// Window levels in the numbering the program thinks in (a higher level is in front).
inline constexpr std::int64_t desktop = -2147483623;
inline constexpr std::int64_t desktopIcon = -2147483603;
inline constexpr std::int64_t normal = 0;
inline constexpr std::int64_t floating = 3;
inline constexpr std::int64_t dock = 20;
inline constexpr std::int64_t status = 25;
} // namespace lumenveil::windowlevel
