#pragma once

#include "base/Registration.h"
#include "platform/WindowRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

// An application with a window of the normal level somewhere: on another workspace or
// minimised too. Its name may be empty.
struct RunningApplication {
    std::int32_t pid = 0;
    std::string id;
    std::string name;
    bool operator==(const RunningApplication&) const = default;
};

// The window server's list of windows. Each platform hands over typed records, its own reading
// already checked: the tracker and the engine take them as they are.
class WindowServer {
public:
    virtual ~WindowServer() = default;
    // Every on-screen window, frontmost first; nothing when the query fails.
    virtual std::optional<std::vector<WindowRecord>> onScreenWindows() = 0;
    // One on-screen window by number; nothing when it is gone, hidden or unreadable.
    virtual std::optional<WindowRecord> window(std::uint32_t windowID) = 0;
    // Every application with an identifier and a normal window, wherever the window is, in
    // the order the server gives; one entry per process.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // Keeps the list current from the server's notifications for as long as the registration
    // lives, and calls `changed` on the main loop each time the platform has read a change of
    // the list (after its own reading, so the next read costs nothing). Without a
    // registration, a platform may stop listening, so that moving windows costs the program
    // nothing while it shows nothing, and each read asks afresh. A platform that cannot tell
    // never calls back: the reader's own polling finds the changes.
    virtual Registration watchChanges(std::function<void()> changed) {
        (void)changed;
        return Registration();
    }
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
