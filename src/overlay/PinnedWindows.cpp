#include "overlay/PinnedWindows.h"

namespace lumenveil {

bool PinnedWindows::toggle(const WindowRecord& window) {
    if (contains(window)) {
        owners_.erase(window.windowID);
        ids_.erase(window.windowID);
        return false;
    }
    owners_[window.windowID] = window.pid;
    ids_.insert(window.windowID);
    return true;
}

bool PinnedWindows::contains(const WindowRecord& window) const {
    const auto it = owners_.find(window.windowID);
    return it != owners_.end() && it->second == window.pid;
}

void PinnedWindows::clear() {
    owners_.clear();
    ids_.clear();
}

bool PinnedWindows::dropGone(std::span<const WindowRecord> windows) {
    // No window at all is also what a read gives before a compositor's first report (after
    // Turn On, say): nothing is known to have closed.
    if (owners_.empty() || windows.empty()) {
        return false;
    }
    std::unordered_map<std::uint32_t, std::int32_t> kept;
    for (const auto& w : windows) {
        const auto it = owners_.find(w.windowID);
        if (it != owners_.end() && it->second == w.pid) {
            kept.insert(*it);
        }
    }
    if (kept.size() == owners_.size()) {
        return false;
    }
    owners_ = std::move(kept);
    ids_.clear();
    for (const auto& [id, pid] : owners_) {
        ids_.insert(id);
    }
    return true;
}

} // namespace lumenveil
