#pragma once

#include "overlay/SharpWindows.h"
#include "platform/WindowRecord.h"
#include "platform/WindowServer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace lumenveil {

// The windows the user pinned sharp. A pin lasts as long as its window exists (hidden ones too,
// where the platform tells which exist; else as long as it shows in the lists the tracker
// delivers), and is never stored: a window number means nothing once its window is gone, and
// the next window given the number must not find itself pinned.
class PinnedWindows {
public:
    // Pins the window, or unpins it when it is pinned; true when it is pinned now.
    bool toggle(const WindowRecord& window);
    bool contains(const WindowRecord& window) const;
    void clear();
    // Forgets each pin whose window closed: one not among the `existing` windows when the
    // platform told them, else one not in a list that holds windows (unless the platform told
    // them before: a list read without them says nothing of hidden windows). A window of
    // another process under a pinned number is another window (the list was not watched while
    // everything was off, and numbers are given again): its pin goes too. True when one went.
    bool dropGone(std::span<const WindowRecord> windows,
                  const std::vector<ExistingWindow>* existing = nullptr);

    std::size_t size() const { return owners_.size(); }
    bool empty() const { return owners_.empty(); }
    const WindowIDSet& ids() const { return ids_; }

private:
    // Keeps the pins `keep` says yes to; true when one went.
    template <typename Keep> bool keepOnly(Keep keep);

    // Window number to the process that showed it when it was pinned.
    std::unordered_map<std::uint32_t, std::int32_t> owners_;
    WindowIDSet ids_;
    // The platform told which windows exist at least once: it tells hiding from closing.
    bool toldExisting_ = false;
};

} // namespace lumenveil
