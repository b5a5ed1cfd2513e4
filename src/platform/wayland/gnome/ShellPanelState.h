#pragma once

#include "base/Colors.h"
#include "base/Geometry.h"
#include "base/Region.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

// One panel as our GNOME Shell extension draws it (data/gnome-shell/extension.js describes the
// form): where it lies, the rectangles that show, and what shows in them.
struct ShellPanelState {
    struct Fade {
        double to = 0;
        double milliseconds = 0;
        bool operator==(const Fade&) const = default;
    };
    // The rects that show once one of those windows (the compositor's names) has the focus.
    struct FocusRects {
        std::vector<std::string> windows;
        std::vector<Rect> rects;
        bool operator==(const FocusRects&) const = default;
    };

    std::uint32_t id = 0;
    // "focus", "dim", "cover", "blur", "border", "lift" or "hud".
    std::string kind;
    bool shown = false;
    // The Shell's stage coordinates (the layout, origin top-left).
    Rect frame;
    // What shows, relative to the frame, in stage units.
    std::vector<Rect> rects;
    // One colour everywhere, or a picture (a PNG file) spanning the frame.
    std::optional<Color> color;
    std::string picture;
    bool blur = false;
    // The compositor's name of the window the panel lies just above; "": over every window.
    std::string above;
    // What shows at a focus change, until the program's next word; each set of rects once.
    std::vector<FocusRects> onFocus;
    // Only when the alpha was set or a fade began since the state was last sent.
    std::optional<double> alpha;
    std::optional<Fade> fade;

    bool operator==(const ShellPanelState&) const = default;
};

// The rectangles of a region of panel pixels in stage units (pixels over the scale).
std::vector<Rect> stageRects(const Region& visible, double scale);

// The text of one change of what the extension draws: the panels given (each its whole state)
// and those gone.
std::string shellChanges(const std::vector<ShellPanelState>& panels,
                         const std::vector<std::uint32_t>& removed);

} // namespace lumenveil
