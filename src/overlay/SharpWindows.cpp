#include "overlay/SharpWindows.h"

#include "platform/WindowServer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace lumenveil {
namespace {

constexpr std::array<std::string_view, 3> kSystemBundleIDs{
    "com.apple.WindowManager", "com.apple.dock", "com.apple.controlcenter"};
constexpr std::array<std::string_view, 4> kSystemOwnerNames{"WindowManager", "Dock",
                                                            "Window Server", "Control Center"};
constexpr std::string_view kTilingHandleTitle = "Tiling Handle Window";

// Compares whole strings, case included, so a name that merely starts with an entry does not
// match.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

// One long side is enough, so a 200 by 30 strip passes and a 59 by 59 square does not. Both sides
// must still reach 1, which drops a 200 by 0 line.
bool isBigEnough(const Rect& b) {
    return b.width >= 1 && b.height >= 1 &&
           (b.width >= kMinimumSizeToMatter || b.height >= kMinimumSizeToMatter);
}

// The overlap of two rectangles, when there is one of positive size.
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const Rect p = a.standardized();
    const Rect q = b.standardized();
    const double left = std::max(p.x, q.x);
    const double top = std::max(p.y, q.y);
    const double right = std::min(p.x + p.width, q.x + q.width);
    const double bottom = std::min(p.y + p.height, q.y + q.height);
    // Rectangles that only touch do not overlap: spans 0 to 100 and 100 to 200 give left and right
    // both 100, hence no result.
    if (!(right > left) || !(bottom > top)) {
        return std::nullopt;
    }
    return Rect{left, top, right - left, bottom - top};
}

bool intersects(const Rect& a, const Rect& b) {
    return intersection(a, b).has_value();
}

// The platform's mouse-in-rectangle test for y-up rectangles: the top edge belongs to the
// rectangle, the bottom edge does not.
bool mouseInRect(Point p, const Rect& r) {
    const Rect s = r.standardized();
    // The left edge belongs to the rectangle and the right one does not, so with displays side by
    // side at 0 and 1920, x = 1920 lies in the second only.
    return p.x >= s.x && p.x < s.x + s.width && p.y > s.y && p.y <= s.y + s.height;
}

// A panel-local rectangle in points (y up) as device pixels (y down).
Rect toPanelPixels(const Rect& local, const ScreenInfo& screen) {
    // A scale of zero or less counts as 1. The flip measures from the top of the display: height
    // 900, y 100, rectangle height 200 and scale 2 give a pixel y of (900 - 100 - 200) * 2 = 1200.
    const double s = screen.backingScale > 0 ? screen.backingScale : 1.0;
    return Rect{local.x * s, (screen.frame.height - local.y - local.height) * s, local.width * s,
                local.height * s};
}

// Whether a panel-local rectangle spans the whole display, or its whole visible part (a
// maximised window beside a panel), within a point.
bool coversDisplay(const Rect& local, const ScreenInfo& screen) {
    const auto spans = [&](const Rect& area) {
        return local.x <= area.x + 1 && local.y <= area.y + 1 &&
               local.x + local.width >= area.x + area.width - 1 &&
               local.y + local.height >= area.y + area.height - 1;
    };
    // The visible frame is in screen coordinates, so the display's origin is subtracted to compare
    // it with a panel-local rectangle. An empty one is skipped, because almost any window reaching
    // that point would span it.
    const Rect visible{screen.visibleFrame.x - screen.frame.x,
                       screen.visibleFrame.y - screen.frame.y, screen.visibleFrame.width,
                       screen.visibleFrame.height};
    return spans(Rect{0, 0, screen.frame.width, screen.frame.height}) ||
           (visible.width > 0 && visible.height > 0 && spans(visible));
}

Region roundedShape(const Rect& local, double radius, const ScreenInfo& screen) {
    if (local.isEmpty() || !(local.width > 0) || !(local.height > 0)) {
        return Region();
    }
    const double s = screen.backingScale > 0 ? screen.backingScale : 1.0;
    // The radius is held to half the shorter side so that opposite corners cannot overlap: a 40 by
    // 20 rectangle with radius 16 gets 10, which is 20 pixels at scale 2.
    const double capped = std::min(std::min(local.width, local.height) * 0.5, radius);
    return Region::roundedRect(toPanelPixels(local, screen), capped * s);
}

} // namespace

bool isSystemWindow(const WindowRecord& r) {
    // Any one match is enough. The owner name still identifies a record without a bundle ID, and
    // the title identifies a tiling handle whichever process owns it.
    return (!r.bundleID.empty() && contains(kSystemBundleIDs, r.bundleID)) ||
           contains(kSystemOwnerNames, r.ownerName) || r.windowName == kTilingHandleTitle;
}

bool isDesktopEmpty(std::span<const WindowRecord> windows, std::span<const Rect> displays) {
    if (displays.empty()) {
        return false;
    }
    for (const auto& r : windows) {
        const Rect& b = r.bounds;
        // The alpha limit is stricter here than in the filters below, which accept anything above
        // 0. The program's own windows count too. Requiring both sides to be positive also keeps
        // the division by the area valid.
        const bool counts = r.isOnscreen && r.layer == 0 && r.alpha > kVisibleAlpha && r.pid != 0 &&
                            b.width > 0 && b.height > 0 &&
                            (b.width >= kMinimumSizeToMatter || b.height >= kMinimumSizeToMatter) &&
                            !isSystemWindow(r);
        if (!counts) {
            continue;
        }
        const double area = b.width * b.height;
        for (const auto& display : displays) {
            const auto overlap = intersection(b, display);
            // Both limits must hold on the same display. For an 800 by 600 window, a 100-wide
            // strip gives 60000 / 480000 = 0.125 and counts; a 50-wide strip passes the side limit
            // but gives 0.0625 and does not. A window 40 high never counts, whatever its width.
            if (overlap && overlap->width >= kDisplayPresenceSide &&
                overlap->height >= kDisplayPresenceSide &&
                overlap->width * overlap->height / area >= kDisplayPresenceFraction) {
                return false;
            }
        }
    }
    return true;
}

bool isAlwaysOnTop(const WindowRecord& r) {
    return r.layer == windowlevel::floating || r.sticky;
}

bool isKeptSharp(const WindowRecord& r, const KeptWindows& kept) {
    return (kept.fullScreen && r.fullScreen) || (kept.alwaysOnTop && isAlwaysOnTop(r));
}

std::vector<WindowRecord> holeCandidates(std::span<const WindowRecord> windows, std::int32_t ownPID,
                                         const KeptWindows& kept) {
    std::vector<WindowRecord> result;
    for (const auto& r : windows) {
        // The program's own floating windows take part; other programs' floating ones only
        // when the user keeps them sharp.
        const bool level = r.layer == 0 || (r.pid == ownPID && r.layer < windowlevel::status) ||
                           (r.layer == windowlevel::floating && isKeptSharp(r, kept));
        if (r.isOnscreen && level && r.alpha > 0 && r.pid != 0 && isBigEnough(r.bounds) &&
            !isSystemWindow(r)) {
            result.push_back(r);
        }
    }
    return result;
}

std::vector<WindowRecord> coveringCandidates(std::span<const WindowRecord> windows,
                                             std::int32_t ownPID) {
    std::vector<WindowRecord> result;
    for (const auto& r : windows) {
        const bool candidate = r.layer == 0 || (r.pid == ownPID && r.layer < windowlevel::status);
        // Another program's window on a negative layer passes neither test, and neither does one
        // of the program's own at status level or above. Both are left out of the walk and so
        // cover nothing.
        const bool keptAbove = r.layer > 0 && r.pid != ownPID;
        if (r.isOnscreen && (candidate || keptAbove) && r.alpha > 0 && r.pid != 0 &&
            isBigEnough(r.bounds) && !isSystemWindow(r)) {
            result.push_back(r);
        }
    }
    return result;
}

std::vector<WindowRecord> raisedWindows(std::span<const WindowRecord> windows,
                                        std::uint32_t windowID) {
    std::vector<WindowRecord> result(windows.begin(), windows.end());
    const auto raised = std::find_if(result.begin(), result.end(),
                                     [windowID](const auto& r) { return r.windowID == windowID; });
    if (raised == result.end()) {
        return result;
    }
    const WindowRecord window = *raised;
    result.erase(raised);
    const auto place = std::find_if(result.begin(), result.end(),
                                    [&window](const auto& r) { return r.layer <= window.layer; });
    result.insert(place, window);
    return result;
}

// Accepts layer 0 only, for every process, so a floating window that is a hole candidate may be
// missing here.
std::vector<WindowRecord> eligibleWindows(std::span<const WindowRecord> windows,
                                          const PIDSet& excludedPIDs) {
    std::vector<WindowRecord> result;
    for (const auto& r : windows) {
        if (r.isOnscreen && r.layer == 0 && r.alpha > 0 && r.pid != 0 &&
            !excludedPIDs.contains(r.pid) && isBigEnough(r.bounds) && !isSystemWindow(r)) {
            result.push_back(r);
        }
    }
    return result;
}

std::optional<WindowRecord> frontmostEligibleWindow(std::span<const WindowRecord> windows,
                                                    std::int32_t ownPID,
                                                    const BundleIDSet& excludedBundleIDs) {
    // The filter keeps the list order, so the first window that passes is the frontmost. A window
    // without a bundle ID cannot be matched against the exclusions and is accepted.
    for (const auto& r : eligibleWindows(windows, PIDSet{ownPID})) {
        if (r.bundleID.empty() || !excludedBundleIDs.contains(r.bundleID)) {
            return r;
        }
    }
    return std::nullopt;
}

std::vector<WindowRecord> selectSharpWindows(std::span<const WindowRecord> candidates,
                                             IsolateMode mode, std::int64_t isolateCount,
                                             std::optional<std::int32_t> frontmostPID,
                                             const BundleIDSet& excludedBundleIDs,
                                             std::int32_t ownPID, const WindowIDSet& userPinnedIDs,
                                             const KeptWindows& kept) {
    const auto n =
        static_cast<std::size_t>(std::clamp<std::int64_t>(isolateCount, 1, kMaximumTopWindows));
    std::vector<WindowRecord> pinned;
    WindowIDSet pinnedIDs;
    for (const auto& r : candidates) {
        if (r.pid == ownPID || (!r.bundleID.empty() && excludedBundleIDs.contains(r.bundleID)) ||
            (!userPinnedIDs.empty() && userPinnedIDs.contains(r.windowID)) ||
            isKeptSharp(r, kept)) {
            pinned.push_back(r);
            pinnedIDs.insert(r.windowID);
        }
    }
    std::vector<WindowRecord> chosen;
    const bool byApplication = mode == IsolateMode::activeApp && frontmostPID.has_value();
    for (const auto& r : candidates) {
        if (pinnedIDs.contains(r.windowID)) {
            continue;
        }
        if (byApplication) {
            if (r.pid == *frontmostPID) {
                chosen.push_back(r);
            }
        } else if (chosen.size() < n) {
            chosen.push_back(r);
        }
    }
    std::vector<WindowRecord> result;
    WindowIDSet seen;
    for (const auto* list : {&pinned, &chosen}) {
        for (const auto& r : *list) {
            if (seen.insert(r.windowID).second) {
                result.push_back(r);
            }
        }
    }
    return result;
}

std::vector<WindowRecord> companionWindows(const WindowRecord& anchor,
                                           std::span<const WindowRecord> windows,
                                           std::span<const WindowRecord> eligible) {
    // A position in the full list stands for depth: a lower index is further in front.
    const auto indexOf = [&](std::uint32_t id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (windows[i].windowID == id) {
                return i;
            }
        }
        return std::nullopt;
    };
    const auto anchorIndex = indexOf(anchor.windowID);
    std::vector<WindowRecord> result;
    for (const auto& e : eligible) {
        if (e.pid != anchor.pid || e.windowID == anchor.windowID) {
            continue;
        }
        // An overlapping window is taken whether it lies in front or behind. One that does not
        // overlap needs a lower index than the anchor, and is left out when the anchor is not in
        // the list.
        if (intersects(e.bounds, anchor.bounds)) {
            result.push_back(e);
        } else if (anchorIndex) {
            const auto index = indexOf(e.windowID);
            if (index && *index < *anchorIndex) {
                result.push_back(e);
            }
        }
    }
    return result;
}

// Looks at windows of any process, first for a neighbour to the left or right, then for one above
// or below.
std::vector<WindowRecord> tiledNeighbours(const WindowRecord& anchor,
                                          std::span<const WindowRecord> eligible, double gap,
                                          double overlapFraction) {
    const Rect a = anchor.bounds.standardized();
    std::vector<WindowRecord> result;
    for (const auto& e : eligible) {
        if (e.windowID == anchor.windowID) {
            continue;
        }
        const Rect b = e.bounds.standardized();
        // The distance between facing edges, taken as absolute so that a slight overlap passes
        // like a slight gap: with the anchor ending at 500, a neighbour starting at 508 or at 492
        // is 8 away.
        const double sideGap =
            std::min(std::abs(b.maxX() - a.minX()), std::abs(a.maxX() - b.minX()));
        if (sideGap <= gap) {
            const double overlap =
                std::max(0.0, std::min(b.maxY(), a.maxY()) - std::max(a.minY(), b.minY()));
            // Measured against the shorter window: heights of 800 and 400 with a fraction of 0.5
            // need 200 shared. The continue below keeps a window that would also pass the stacked
            // test from being added twice.
            if (overlap >= std::min(b.height, a.height) * overlapFraction) {
                result.push_back(e);
                continue;
            }
        }
        const double stackGap =
            std::min(std::abs(b.maxY() - a.minY()), std::abs(a.maxY() - b.minY()));
        if (stackGap <= gap) {
            const double overlap =
                std::max(0.0, std::min(b.maxX(), a.maxX()) - std::max(a.minX(), b.minX()));
            if (overlap >= std::min(b.width, a.width) * overlapFraction) {
                result.push_back(e);
            }
        }
    }
    return result;
}

std::vector<WindowRecord> expandSharpWindows(std::span<const WindowRecord> sharp,
                                             std::span<const WindowRecord> windows,
                                             const std::optional<WindowRecord>& anchor,
                                             std::int32_t ownPID) {
    std::vector<WindowRecord> result(sharp.begin(), sharp.end());
    if (!anchor) {
        return result;
    }
    // The program's own windows are kept out of the expansion; they get in only through the sharp
    // list passed in.
    const auto eligible = eligibleWindows(windows, PIDSet{ownPID});
    WindowIDSet seen;
    for (const auto& r : sharp) {
        seen.insert(r.windowID);
    }
    // Both lists are built around the anchor alone, so a neighbour's own neighbours are not
    // followed. One window can be companion, neighbour and already sharp at once, which is why the
    // seen IDs span all three.
    for (const auto& list : {companionWindows(*anchor, windows, eligible),
                             tiledNeighbours(*anchor, eligible, kTilingGap, kTilingOverlap)}) {
        for (const auto& w : list) {
            if (seen.insert(w.windowID).second) {
                result.push_back(w);
            }
        }
    }
    return result;
}

std::vector<ScreenInfo> targetScreens(std::span<const ScreenInfo> screens, bool allDisplays,
                                      Point pointer, const std::optional<ScreenInfo>& mainScreen) {
    if (screens.empty()) {
        return {};
    }
    if (allDisplays) {
        return {screens.begin(), screens.end()};
    }
    for (const auto& screen : screens) {
        if (mouseInRect(pointer, screen.frame)) {
            return {screen};
        }
    }
    // The fallback argument is evaluated even when there is a main screen, so the early return for
    // an empty list must stay ahead of this line.
    return {mainScreen.value_or(screens.front())};
}

double systemCornerRadius(double windowHeight, int systemMajorVersion,
                          std::optional<double> platformRadius) {
    // A platform radius wins even when it is 0. Otherwise, from version 26 on, a window 199 high
    // gets 16 and one 200 high gets 26.
    if (platformRadius) {
        return *platformRadius;
    }
    if (systemMajorVersion < 26) {
        return 10.0;
    }
    return windowHeight < 200 ? 16.0 : 26.0;
}

Region panelBounds(const ScreenInfo& screen) {
    return Region::fromRect(
        toPanelPixels(Rect{0, 0, screen.frame.width, screen.frame.height}, screen));
}

// Works in two passes over the windows that touch this display: one from back to front that
// records where sharp windows lie, then one from front to back that gathers occluders and cuts
// holes. The candidates must therefore be in front-to-back order, and a sharp ID that is not among
// them has no effect.
Region cutOutPath(std::span<const WindowRecord> candidates, const WindowIDSet& sharpIDs,
                  const ScreenInfo& screen, double primaryHeight, const CutOutStyle& style) {
    const Rect& frame = screen.frame;
    const bool focus = style.kind == CutOutStyle::Kind::focus;

    // Only windows in front of a sharp window can cover part of its hole, and only where that
    // sharp window lies. Knowing, for every position, the extent of the sharp windows behind it
    // lets the walk stop after the last sharp window and keeps the occluder region small; the
    // result is the same as collecting every window in front.
    struct Shape {
        const WindowRecord* window;
        Rect local;
        bool sharp;
    };
    std::vector<Shape> shapes;
    shapes.reserve(candidates.size());
    for (const auto& c : candidates) {
        const Rect r = toScreenRect(c.bounds, primaryHeight);
        if (intersects(r, frame)) {
            shapes.push_back({&c, Rect{r.x - frame.minX(), r.y - frame.minY(), r.width, r.height},
                              sharpIDs.contains(c.windowID)});
        }
    }
    // The extra last entry stays empty so that i + 1 is valid for the rearmost window. With A
    // sharp, B, C sharp, D, the entries hold A and C together, C, C, nothing, nothing, and the
    // walk ends before D.
    std::vector<std::optional<Rect>> sharpBehind(shapes.size() + 1);
    for (std::size_t i = shapes.size(); i-- > 0;) {
        sharpBehind[i] = sharpBehind[i + 1];
        if (shapes[i].sharp) {
            const Rect pixels = toPanelPixels(shapes[i].local, screen);
            sharpBehind[i] = sharpBehind[i] ? sharpBehind[i]->united(pixels) : pixels;
        }
    }

    Region holes;
    Region occluders;
    for (std::size_t i = 0; i < shapes.size() && sharpBehind[i]; ++i) {
        const auto& [c, local, sharp] = shapes[i];
        // A window filling its display (maximised, full screen) meets the screen's square
        // corners: a rounded hole there would tint them.
        const bool fillsDisplay = coversDisplay(local, screen);
        const double radius = fillsDisplay ? 0.0
                              : focus
                                  ? style.holeCornerRadius
                                  : systemCornerRadius(c->bounds.height, style.systemMajorVersion,
                                                       style.platformRadius);
        if (sharp) {
            // Half a device pixel: with binary shapes any more would tint the frame's edge.
            const double scale = screen.backingScale > 0 ? screen.backingScale : 1.0;
            // The inset is defined in device pixels while the rectangle is in points, hence the
            // division: 0.25 points at scale 2.
            const Rect h = focus ? local.outset(-kFocusHoleInset / scale) : local;
            Region shape = roundedShape(h, radius, screen);
            // Occluders gathered so far all lie in front of this window. A sharp window is never
            // added to them, so where two sharp windows overlap, the front one takes nothing from
            // the hole behind it.
            if (!occluders.isEmpty()) {
                shape -= occluders;
            }
            // The entry at i + 1 covers only sharp windows further back, so a window with none of
            // them in reach is skipped. The one-pixel margin keeps the clipping from trimming an
            // occluder right at a hole's edge.
            holes |= shape;
        } else if (const auto reach = sharpBehind[i + 1];
                   reach && intersects(toPanelPixels(local, screen), reach->outset(1))) {
            occluders |= roundedShape(local, radius, screen) & Region::fromRect(reach->outset(1));
        }
    }
    // A window hanging over the display's edge has a shape that runs past the panel, so the union
    // is cut to the panel at the end.
    holes &= panelBounds(screen);
    return holes;
}

} // namespace lumenveil
