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

template <typename Keep> bool PinnedWindows::keepOnly(Keep keep) {
    const std::size_t before = owners_.size();
    std::erase_if(owners_, [&](const auto& pin) { return !keep(pin.first, pin.second); });
    if (owners_.size() == before) {
        return false;
    }
    ids_.clear();
    for (const auto& [id, pid] : owners_) {
        ids_.insert(id);
    }
    return true;
}

bool PinnedWindows::dropGone(std::span<const WindowRecord> windows,
                             const std::vector<ExistingWindow>* existing) {
    toldExisting_ = toldExisting_ || existing;
    // No window at all is also what a read gives before a compositor's first report (after
    // Turn On, say): nothing is known to have closed.
    if (owners_.empty() || windows.empty() || (existing && existing->empty())) {
        return false;
    }
    std::unordered_map<std::uint32_t, std::int32_t> shown;
    for (const auto& w : windows) {
        shown.emplace(w.windowID, w.pid);
    }
    std::unordered_map<std::uint32_t, std::int32_t> exists;
    if (existing) {
        for (const auto& w : *existing) {
            exists.emplace(w.windowID, w.pid);
        }
    }
    return keepOnly([&](std::uint32_t id, std::int32_t pid) {
        if (const auto it = shown.find(id); it != shown.end()) {
            return it->second == pid;
        }
        if (existing) {
            const auto it = exists.find(id);
            return it != exists.end() && it->second == pid;
        }
        // A list read, from a platform that tells which windows exist: hidden windows are
        // missing from it without having closed.
        return toldExisting_;
    });
}

} // namespace lumenveil
