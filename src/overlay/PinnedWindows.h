#pragma once

#include "overlay/SharpWindows.h"
#include "platform/WindowRecord.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

namespace lumenveil {

// The windows the user pinned sharp. A pin lasts as long as its window shows in the lists the
// tracker delivers, and is never stored: a window number means nothing once its window is gone,
// and the next window given the number must not find itself pinned.
class PinnedWindows {
public:
    // Pins the window, or unpins it when it is pinned; true when it is pinned now.
    bool toggle(const WindowRecord& window);
    bool contains(const WindowRecord& window) const;
    void clear();
    // Forgets each pin whose window is not in a list that holds windows. A window of another
    // process under a pinned number is another window (the list was not watched while
    // everything was off, and numbers are given again): its pin goes too. True when one went.
    bool dropGone(std::span<const WindowRecord> windows);

    std::size_t size() const { return owners_.size(); }
    bool empty() const { return owners_.empty(); }
    const WindowIDSet& ids() const { return ids_; }

private:
    // Window number to the process that showed it when it was pinned.
    std::unordered_map<std::uint32_t, std::int32_t> owners_;
    WindowIDSet ids_;
};

} // namespace lumenveil
