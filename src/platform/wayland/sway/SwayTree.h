#pragma once

#include "base/Geometry.h"
#include "platform/WindowRecord.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumenveil::sway {

// A shown window where sway draws it.
struct Stacked {
    std::uint32_t windowID = 0;
    // As in the window list.
    Rect bounds;
    bool operator==(const Stacked&) const = default;
};

// What sway's layout tree says about the windows.
struct Windows {
    // The windows on the workspaces the outputs show, frontmost first: the focused window in
    // front of all, then output by output as they were last focused; on each, floating ones
    // above tiled ones in their stacking order.
    std::vector<WindowRecord> onScreen;
    // The same windows as sway draws them, the topmost first: every floating window over every
    // tiled one (on any output, for one can reach across), the last of a workspace's floating
    // windows on top and a later output's over an earlier one's; the tiled ones never overlap.
    // The focused window is not always in front of the others here.
    std::vector<Stacked> stacking;
    std::optional<std::int32_t> focusedPID;
    // In layout coordinates, the output whose workspace has the focus: the display a person
    // works on even when that workspace is empty.
    std::optional<Rect> focusedOutput;
    // The focused window floats: sway tells nobody when such a window is moved or resized.
    bool focusedFloats = false;
    // Every window with an application id, on any workspace (the scratchpad too), one entry
    // per process, in the tree's order.
    std::vector<RunningApplication> running;
    // Every window, on any workspace (the scratchpad too), shown or not.
    std::vector<ExistingWindow> existing;
};

// The tree as GET_TREE answers it. Rectangles are the frames a person sees (a title bar
// included), moved so that `origin` (the layout point where the primary output's corner lies)
// becomes the window list's origin. Nothing when the text is not a tree.
std::optional<Windows> readTree(std::string_view json, Point origin);

} // namespace lumenveil::sway
