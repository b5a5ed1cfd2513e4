#pragma once

#include "platform/WindowServer.h"

#include <optional>
#include <span>
#include <vector>

namespace lumenveil {

// Whether two lists draw the same overlays: the same windows in the same order, each with the
// same number, frame rounded to whole points, owner, layer, alpha, visibility and the states
// that keep a window sharp (full screen, sway's sticky). Titles and names are left out.
bool drawnAlike(std::span<const WindowRecord> a, std::span<const WindowRecord> b);

// What a platform keeps to tell its watchers: the last list it handed over, from which the
// next change is made and judged.
class WindowListNews {
public:
    // The change to hand over for a fresh reading; nothing when the list, and the windows that
    // exist where the platform tells them, are exactly the same.
    std::optional<WindowListChange> next(
        std::vector<WindowRecord> windows,
        std::optional<std::vector<ExistingWindow>> existing = std::nullopt);
    // The last list handed over; none before the first or after `forget`.
    const WindowList& last() const { return last_; }
    // Listening stopped: the next reading is news whatever it holds.
    void forget() {
        last_.reset();
        lastExisting_.reset();
    }

private:
    WindowList last_;
    ExistingWindows lastExisting_;
};

} // namespace lumenveil
