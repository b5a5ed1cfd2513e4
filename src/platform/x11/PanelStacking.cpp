#include "platform/x11/PanelStacking.h"

#include <algorithm>
#include <unordered_map>

namespace lumenveil::stacking {
namespace {

struct Groups {
    std::vector<PanelOrder> bottom, above, top;
};

Groups sortedGroups(std::vector<PanelOrder> panels) {
    Groups groups;
    for (auto& panel : panels) {
        auto& group = panel.place == Place::bottom        ? groups.bottom
                      : panel.place == Place::aboveWindow ? groups.above
                                                          : groups.top;
        group.push_back(panel);
    }
    // Level decides first and serial breaks ties: (level 3, serial 1), (1, 2), (3, 3) sort to
    // serials 2, 1, 3. Panels above a window are sorted by serial alone.
    auto byLevel = [](const PanelOrder& a, const PanelOrder& b) {
        return a.level != b.level ? a.level < b.level : a.serial < b.serial;
    };
    std::sort(groups.bottom.begin(), groups.bottom.end(), byLevel);
    std::sort(groups.top.begin(), groups.top.end(), byLevel);
    std::sort(groups.above.begin(), groups.above.end(),
              [](const PanelOrder& a, const PanelOrder& b) { return a.serial < b.serial; });
    return groups;
}

class Positions {
public:
    explicit Positions(const std::vector<std::uint32_t>& children) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            index_[children[i]] = static_cast<int>(i);
        }
    }
    // A window that is not a child sorts below everything.
    int operator()(std::uint32_t window) const {
        const auto it = index_.find(window);
        return it == index_.end() ? -2 : it->second;
    }

private:
    std::unordered_map<std::uint32_t, int> index_;
};

// Walks down from the top of the stack to the first managed window. The result 0 means there is
// none, and callers test for it.
std::uint32_t topManaged(const Scene& scene) {
    for (auto it = scene.children.rbegin(); it != scene.children.rend(); ++it) {
        if (scene.managed.contains(*it)) {
            return *it;
        }
    }
    return 0;
}

// Compares positions in the child list, since the groups have different rules: bottom panels must
// be contiguous, while the others may have certain windows between them.
bool inOrder(const Groups& groups, const Scene& scene, std::uint32_t topFrame) {
    const Positions at(scene.children);
    const auto& children = scene.children;
    const int count = static_cast<int>(children.size());
    // With the desktop window at position 2, the bottom panels must be at exactly 3, 4 and so on;
    // without one they start at 0.
    int expected = scene.desktopWindow != 0 ? at(scene.desktopWindow) + 1 : 0;
    for (const auto& panel : groups.bottom) {
        if (at(panel.window) != expected++) {
            return false;
        }
    }
    for (const auto& panel : groups.above) {
        if (panel.target == 0) {
            continue;
        }
        const int from = at(panel.target);
        const int to = at(panel.window);
        if (to <= from) {
            return false;
        }
        // Our own panels and unmanaged windows may lie between a panel and its target, but a
        // managed window may not. With the target at 4 and the panel at 7, positions 5 and 6 are
        // looked at.
        for (int i = from + 1; i < to && i < count; ++i) {
            if (scene.managed.contains(children[i]) && !scene.own.contains(children[i])) {
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < groups.top.size(); ++i) {
        // The first top panel is measured against the topmost managed window, or -1 when there is
        // none, and each later one against the panel before it. A panel missing from the children
        // has position -2 and so fails.
        const int below =
            i == 0 ? (topFrame == 0 ? -1 : at(topFrame)) : at(groups.top[i - 1].window);
        if (at(groups.top[i].window) <= below) {
            return false;
        }
    }
    if (!groups.top.empty() && topFrame != 0) {
        // A popup menu at 6, between the top frame at 5 and the first top panel at 7, makes the
        // scene out of order, because the panel belongs below it.
        for (int i = at(topFrame) + 1; i < at(groups.top.front().window) && i < count; ++i) {
            if (!scene.own.contains(children[i])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::vector<Move> plan(std::vector<PanelOrder> panels, const Scene& scene) {
    const Groups groups = sortedGroups(std::move(panels));
    const std::uint32_t topFrame = topManaged(scene);
    if (inOrder(groups, scene, topFrame)) {
        return {};
    }
    std::vector<Move> moves;
    auto above = [](std::uint32_t sibling) {
        return sibling == 0 ? Move::Mode::top : Move::Mode::aboveSibling;
    };
    // Each bottom panel goes right above the previous one, starting from the desktop window, so
    // the chain ends up contiguous and in level order.
    std::uint32_t previous = scene.desktopWindow;
    for (const auto& panel : groups.bottom) {
        moves.push_back(previous == 0 ? Move{panel.window, Move::Mode::bottom, 0}
                                      : Move{panel.window, Move::Mode::aboveSibling, previous});
        previous = panel.window;
    }
    previous = topFrame;
    for (const auto& panel : groups.top) {
        moves.push_back(Move{panel.window, above(previous), previous});
        previous = panel.window;
    }
    // Last, as a target may be one of the top panels.
    for (const auto& panel : groups.above) {
        moves.push_back(Move{panel.window, above(panel.target), panel.target});
    }
    return moves;
}

// Names are compared whole, so "Metacity (Marco)" does not match "Metacity" and gets the other
// stacking rule.
bool paintsUnmanagedOnTop(std::string_view windowManagerName) {
    for (const std::string_view name :
         {"KWin", "Mutter", "GNOME Shell", "Mutter (Muffin)", "Metacity"}) {
        if (windowManagerName == name) {
            return true;
        }
    }
    return false;
}

bool missesShapeChanges(std::string_view windowManagerName) {
    return windowManagerName == "Metacity (Marco)";
}

bool startsWindowsOpaque(std::string_view windowManagerName) {
    return windowManagerName == "Metacity (Marco)";
}

std::string bottomPanelRule(std::string_view windowManagerName) {
    return paintsUnmanagedOnTop(windowManagerName)
               ? "Dim background and Cover desktop are desktop-type windows it keeps below the "
                 "others"
               : "Dim background and Cover desktop lie at the bottom of the X stacking";
}

} // namespace lumenveil::stacking
