#pragma once

#include "base/Region.h"
#include "platform/Screens.h"
#include "platform/WindowRecord.h"
#include "prefs/Preferences.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace lumenveil {

// Which windows take part, which stay sharp, which displays get effects and the holes cut
// around the sharp windows. Pure functions over window lists, settings and screens.

using WindowIDSet = std::unordered_set<std::uint32_t>;
using PIDSet = std::unordered_set<std::int32_t>;
using BundleIDSet = std::unordered_set<std::string>;

// Windows smaller than this in both directions are toolbars, tooltips and drag handles.
inline constexpr double kMinimumSizeToMatter = 60.0;
inline constexpr std::int64_t kMaximumTopWindows = 5;
// A window counts for a display when this much of it lies there.
inline constexpr double kDisplayPresenceSide = 48.0;
inline constexpr double kDisplayPresenceFraction = 0.1;
inline constexpr double kVisibleAlpha = 0.01;
// Windows this close, overlapping this much along the shared edge, are tiled side by side.
inline constexpr double kTilingGap = 12.0;
inline constexpr double kTilingOverlap = 0.5;
// In device pixels: the hole keeps off the half pixel along the frame edge.
inline constexpr double kFocusHoleInset = 0.5;

// Desktop furniture: the dock, the window manager's own windows, tiling handles.
bool isSystemWindow(const WindowRecord& record);

// True when no ordinary window shows on any display (rectangles in window-list coordinates);
// false without displays.
bool isDesktopEmpty(std::span<const WindowRecord> windows, std::span<const Rect> displays);

// Windows the user keeps sharp whatever else is chosen.
struct KeptWindows {
    bool fullScreen = false;
    // Other applications' always-on-top windows (picture-in-picture players, sticky notes).
    bool alwaysOnTop = false;

    static KeptWindows of(const Preferences& p) {
        return {p.keepFullScreenSharp, p.keepAlwaysOnTopSharp};
    }
};

// Kept above ordinary windows at the user's asking: the floating level, or sway's sticky
// floating windows.
bool isAlwaysOnTop(const WindowRecord& record);

bool isKeptSharp(const WindowRecord& record, const KeptWindows& kept);

// Other applications' floating-level windows take part only when they are kept sharp.
std::vector<WindowRecord> holeCandidates(std::span<const WindowRecord> windows, std::int32_t ownPID,
                                         const KeptWindows& kept = {});

// What the cut-outs walk: the hole candidates and, in their place in the list, the windows kept
// above ordinary ones (always-on-top windows, docks). Those never become sharp, but one lying
// over a sharp window covers that part of its hole, as any window in front would.
std::vector<WindowRecord> coveringCandidates(std::span<const WindowRecord> windows,
                                             std::int32_t ownPID);

std::vector<WindowRecord> eligibleWindows(std::span<const WindowRecord> windows,
                                          const PIDSet& excludedPIDs);

// The active window: the frontmost ordinary window of another application that is not
// excluded.
std::optional<WindowRecord> frontmostEligibleWindow(std::span<const WindowRecord> windows,
                                                    std::int32_t ownPID,
                                                    const BundleIDSet& excludedBundleIDs);

// The program's own windows, excluded applications', the windows the user pinned and the kept
// ones (full-screen, always-on-top) stay sharp beside the N frontmost others (or the active
// application's windows) and take none of the N places.
std::vector<WindowRecord>
selectSharpWindows(std::span<const WindowRecord> candidates, IsolateMode mode,
                   std::int64_t isolateCount, std::optional<std::int32_t> frontmostPID,
                   const BundleIDSet& excludedBundleIDs, std::int32_t ownPID,
                   const WindowIDSet& userPinnedIDs = {}, const KeptWindows& kept = {});

// The anchor application's other windows that overlap the anchor or lie in front of it.
std::vector<WindowRecord> companionWindows(const WindowRecord& anchor,
                                           std::span<const WindowRecord> windows,
                                           std::span<const WindowRecord> eligible);

std::vector<WindowRecord> tiledNeighbours(const WindowRecord& anchor,
                                          std::span<const WindowRecord> eligible, double gap,
                                          double overlapFraction);

// The sharp list plus the anchor's companions and tiled neighbours, each once.
std::vector<WindowRecord> expandSharpWindows(std::span<const WindowRecord> sharp,
                                             std::span<const WindowRecord> windows,
                                             const std::optional<WindowRecord>& anchor,
                                             std::int32_t ownPID);

// The list as it stands once that window has taken the focus: a click raises the window it
// focuses, in front of every window of its level and below. Unchanged without that window.
std::vector<WindowRecord> raisedWindows(std::span<const WindowRecord> windows,
                                        std::uint32_t windowID);

// All screens, or the one holding the pointer (else the main screen, else the first).
std::vector<ScreenInfo> targetScreens(std::span<const ScreenInfo> screens, bool allDisplays,
                                      Point pointer, const std::optional<ScreenInfo>& mainScreen);

// The corner radius of system windows of that height.
// The corner radius of an ordinary window: the platform's fixed one when it has one, else by
// the window's height and the system version.
double systemCornerRadius(double windowHeight, int systemMajorVersion,
                          std::optional<double> platformRadius = std::nullopt);

struct CutOutStyle {
    enum class Kind { focus, blur };
    Kind kind = Kind::focus;
    // Focus: the radius of every hole.
    double holeCornerRadius = 0;
    // Blur: the radius follows each window's height and the system version, or the platform's
    // fixed window shape.
    int systemMajorVersion = 0;
    std::optional<double> platformRadius;

    static CutOutStyle focus(double radius) { return {Kind::focus, radius, 0, std::nullopt}; }
    static CutOutStyle blur(int systemMajorVersion,
                            std::optional<double> platformRadius = std::nullopt) {
        return {Kind::blur, 0, systemMajorVersion, platformRadius};
    }
};

// The region to leave clear in the panel covering the screen, in the panel's device pixels
// (origin top-left, y downward): each sharp window's rounded shape minus the windows in front
// of it, clipped to the panel.
Region cutOutPath(std::span<const WindowRecord> candidates, const WindowIDSet& sharpIDs,
                  const ScreenInfo& screen, double primaryHeight, const CutOutStyle& style);

// The screen's whole panel in device pixels.
Region panelBounds(const ScreenInfo& screen);

} // namespace lumenveil
