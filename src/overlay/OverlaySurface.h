/*
 * Turns the switches in the settings into the set of display-covering surfaces they ask for, and
 * tells whether anything is on at all. Each surface depends on its own switch alone, so any
 * combination, including none, is possible.
 */
#pragma once

#include "prefs/Preferences.h"

#include <array>
#include <set>

namespace lumenveil {

// The four kinds of display-covering panel, in their fixed order.
enum class OverlaySurface { focus = 0, backgroundDim = 1, blurBackground = 2, desktopCover = 3 };

inline constexpr std::array kOverlaySurfaces{OverlaySurface::focus, OverlaySurface::backgroundDim,
                                             OverlaySurface::blurBackground,
                                             OverlaySurface::desktopCover};

inline std::set<OverlaySurface> enabledSurfaces(const Preferences& p) {
    std::set<OverlaySurface> surfaces;
    if (p.focusModeEnabled) {
        surfaces.insert(OverlaySurface::focus);
    }
    if (p.dimmingEnabled) {
        surfaces.insert(OverlaySurface::backgroundDim);
    }
    if (p.blurBackgroundEnabled) {
        surfaces.insert(OverlaySurface::blurBackground);
    }
    if (p.desktopCoverEnabled) {
        surfaces.insert(OverlaySurface::desktopCover);
    }
    return surfaces;
}

// Something is on: a surface or the active-window border.
inline bool isActive(const Preferences& p) {
    // The border is not one of the surfaces, so it is tested separately: with it alone enabled the
    // set is empty and the answer is still true.
    return !enabledSurfaces(p).empty() || p.activeWindowBorderEnabled;
}

} // namespace lumenveil
