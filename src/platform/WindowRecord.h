#pragma once

#include "base/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumenveil {

// One window of the window server's on-screen list. Lists of records are always ordered front
// to back.
struct WindowRecord {
    std::uint32_t windowID = 0;
    std::int32_t pid = 0;
    std::string bundleID;
    std::string ownerName;
    std::string windowName;
    // Points, origin at the top-left corner of the primary display, y growing downward.
    Rect bounds;
    std::int64_t layer = 0;
    double alpha = 1.0;
    bool isOnscreen = true;
    // Shown full screen: it covers its display, above the desktop's panels.
    bool fullScreen = false;
    // sway has no keep-above state; a floating window shown on every workspace is what its
    // users make of a picture-in-picture one, so it stands for always-on-top there (its level
    // stays normal, so that it can be the active window as before). Never set elsewhere.
    bool sticky = false;

    // Bounds compare as standardised rectangles, so a negative size equals its positive twin.
    bool operator==(const WindowRecord& other) const;
};

} // namespace lumenveil

template <> struct std::hash<lumenveil::WindowRecord> {
    std::size_t operator()(const lumenveil::WindowRecord& record) const noexcept;
};
