#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lumenveil::stacking {

// Where a panel belongs among the desktop's windows:
// - bottom panels (below the normal window level) lie right above the desktop window, or at
//   the very bottom where there is none, in level order;
// - a panel ordered above a window lies right above that window's frame, and below every
//   managed window stacked higher (one kept on top covers the border as it covers the window);
// - every other panel lies right above the topmost managed window, in level order, so that
//   what the window manager keeps higher than its clients (menus, toolbars, bars) and what is
//   unmanaged (popup menus, tooltips) stays above the panels.
enum class Place { bottom, aboveWindow, top };

struct PanelOrder {
    std::uint32_t window = 0;
    Place place = Place::top;
    std::int64_t level = 0;
    // Later orders go higher among equals.
    std::uint64_t serial = 0;
    // For a panel above a window: the top-level window it lies right above; 0 when unknown.
    std::uint32_t target = 0;
};

// The root's children as the server stacks them, and what the window list knows of them.
struct Scene {
    // Bottom to top.
    std::vector<std::uint32_t> children;
    std::uint32_t desktopWindow = 0;
    std::unordered_set<std::uint32_t> managed;
    // Every panel window, mapped or not.
    std::unordered_set<std::uint32_t> own;
};

struct Move {
    enum class Mode { aboveSibling, bottom, top };
    std::uint32_t window = 0;
    Mode mode = Mode::top;
    std::uint32_t sibling = 0;
    bool operator==(const Move&) const = default;
};

// The moves that put the mapped panels where they belong, in the order to make them; none when
// the scene is in order already, so the server is asked only when something changed.
std::vector<Move> plan(std::vector<PanelOrder> panels, const Scene& scene);

// Whether bottom panels must be windows the window manager keeps under every other one (a
// desktop-type window below the rest) rather than override-redirect windows at the bottom of
// the X stacking. It must where the compositor paints override-redirect windows above every
// managed window whatever the X stacking says (KWin, and mutter with its heirs: GNOME Shell on
// X11 and Cinnamon's muffin), and with metacity, which stacks its frames below an
// override-redirect window lowered to the bottom. The others paint in the server's order, where
// our own stacking is exact (openbox, i3, fluxbox, xfwm4, marco). Told by the name the window
// manager gives its check window.
bool paintsUnmanagedOnTop(std::string_view windowManagerName);

// Whether the window manager's compositor repaints a shaped window only when the shape's
// extents change, as marco's does: a hole moved inside the same extents is never shown.
bool missesShapeChanges(std::string_view windowManagerName);

// Whether the window manager's compositor counts a window fully opaque from when it takes the
// window in (as the window is made) until told of a change of its opacity property, as marco's
// does: a panel shown before it was taken in would black the screen out.
bool startsWindowsOpaque(std::string_view windowManagerName);

// What the doctor says of the rule for that window manager.
std::string bottomPanelRule(std::string_view windowManagerName);

} // namespace lumenveil::stacking
