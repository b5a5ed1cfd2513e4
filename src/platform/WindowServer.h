#pragma once

#include "base/Registration.h"
#include "platform/WindowRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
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

// A list of windows shared without copies between the platform that read it and its readers.
using WindowList = std::shared_ptr<const std::vector<WindowRecord>>;

// A window that exists, shown or not (minimised, on another workspace): its number and owner.
struct ExistingWindow {
    std::uint32_t windowID = 0;
    std::int32_t pid = 0;
    bool operator==(const ExistingWindow&) const = default;
};
using ExistingWindows = std::shared_ptr<const std::vector<ExistingWindow>>;

// A change of the window list as a platform read it.
struct WindowListChange {
    // Every on-screen window, frontmost first: what `onScreenWindows` answers now.
    WindowList windows;
    // Every window that exists, shown or not, where the platform can tell: a window missing
    // from `windows` but here was hidden, not closed. None where it cannot.
    ExistingWindows existing;
    // Whether anything the overlays are drawn from changed (`drawnAlike`); a retitled window
    // alone does not.
    bool redraw = true;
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
    // The same list asked afresh, handed to `answer` on the main thread: at once where the
    // server is read synchronously, else when its answer comes (a compositor-side script that
    // must first run); never once the registration went.
    using RunningAnswer = std::function<void(const std::vector<RunningApplication>&)>;
    virtual Registration askRunningApplications(RunningAnswer answer) {
        answer(runningApplications());
        return Registration();
    }
    // Keeps the list current from the server's notifications for as long as the registration
    // lives, and hands `changed` each change of the list on the main loop, typed and read
    // already. Without a registration, a platform may stop listening, so that moving windows
    // costs the program nothing while it shows nothing, and each read asks afresh.
    virtual Registration watchChanges(std::function<void(const WindowListChange&)> changed) {
        (void)changed;
        return Registration();
    }
    // Whether `watchChanges` tells every change of the list; a platform that cannot tell is
    // polled by its reader.
    virtual bool tellsChanges() const { return false; }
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
