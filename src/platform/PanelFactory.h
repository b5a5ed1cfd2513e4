#pragma once

#include "base/Colors.h"
#include "base/Geometry.h"
#include "base/Image.h"
#include "base/Region.h"
#include "platform/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace lumenveil {

// The six kinds of overlay panel. Every panel is borderless, click-through, never takes the
// keyboard focus, shows on every workspace and has no shadow.
enum class PanelKind { focus, backgroundDim, blurBackground, desktopCover, border, lift };

enum class ImageScaling {
    // Stretched to the panel.
    stretch,
    // Filling the panel with its aspect ratio kept; what overflows is cut.
    aspectFill,
};

// The active window's outline: a stroke centred on the path (panel points, origin bottom-left).
struct BorderStroke {
    Rect path;
    double cornerRadius = 0;
    Color color;
    double lineWidth = 1;
    bool operator==(const BorderStroke&) const = default;
};

// The lift under the active window: a black rounded shape at `inner` whose soft shadow shows
// around it (the shape itself is cut away), and a faint outline on the window's edge.
struct LiftShadow {
    Rect inner;
    double cornerRadius = 0;
    Color shadowColor{0, 0, 0, 0.35};
    double shadowRadius = 18;
    // Points; negative y is downward.
    Point shadowOffset{0, -6};
    Rect outline;
    double outlineCornerRadius = 0;
    Color outlineColor{0, 0, 0, 0.22};
    double outlineWidth = 1;
    bool operator==(const LiftShadow&) const = default;
};

// What a panel shows, from bottom to top: its background colour, an image, a tint; or, for the
// blur panel, the blurred material. Colours have straight alpha.
struct PanelContent {
    std::optional<Color> background;
    bool opaque = false;
    std::shared_ptr<const Image> image;
    ImageScaling imageScaling = ImageScaling::stretch;
    std::optional<Color> tint;
    bool blurMaterial = false;
    std::optional<BorderStroke> border;
    std::optional<LiftShadow> lift;
    // Device pixels per point for the strokes and shadows above.
    double contentsScale = 1;

    bool operator==(const PanelContent&) const = default;
};

// The pixels a panel shows once a window has taken the focus.
struct FocusMask {
    std::uint32_t windowID = 0;
    Region visible;
    bool operator==(const FocusMask&) const = default;
};

// One panel window as the platform draws it. The overlay logic decides everything; the panel
// only shows what it is told.
class Panel {
public:
    virtual ~Panel() = default;

    // The window's number in the window list (0 until it has one).
    virtual std::uint32_t windowNumber() const = 0;
    // Screen coordinates (origin bottom-left, y up); the scale turns points into pixels. When
    // display is false the platform may skip redrawing the frame (a drag is being followed).
    virtual void setFrame(const Rect& frame, double backingScale, bool display) = 0;
    virtual void setLevel(std::int64_t level) = 0;
    virtual void setContent(const PanelContent& content) = 0;
    // The pixels that show (panel device pixels, origin top-left); nothing: the whole panel.
    virtual void setMask(std::optional<Region> visible) = 0;
    // Where the platform moves the holes itself when the focus changes (movesHolesAtFocus): the
    // pixels that show once each of those windows has the focus, until the program's next word.
    virtual void setFocusMasks(std::vector<FocusMask> masks) { (void)masks; }

    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;
    // Animates the alpha from its current value with the ease-in-ease-out curve. The completion
    // is posted to the main loop when the animation ends or is superseded.
    virtual void animateAlpha(double target, Seconds duration,
                              std::function<void()> completion) = 0;

    virtual bool isVisible() const = 0;
    // Shows the panel in front of the other windows of its level.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Shows the panel directly above the window with that number.
    virtual void orderAbove(std::uint32_t windowID) = 0;
};

// The small strength display: a rounded dark panel with one line of centred text, above
// every other window, click-through.
class HudPanel {
public:
    static constexpr double kWidth = 250;
    static constexpr double kHeight = 62;

    virtual ~HudPanel() = default;
    virtual void setText(const std::string& text) = 0;
    // The bottom-left corner in screen coordinates.
    virtual void setOrigin(Point origin) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
};

class PanelFactory {
public:
    virtual ~PanelFactory() = default;
    // A hidden panel at alpha 0 (the lift at alpha 1, the border at 1), with the frame.
    virtual std::unique_ptr<Panel> createPanel(PanelKind kind, const Rect& frame,
                                               double backingScale) = 0;
    virtual std::unique_ptr<HudPanel> createHudPanel() = 0;
    // Whether the panels show, the moment a window takes the focus, the masks given for it in
    // setFocusMasks, before the program hears of the change: then the program gives them.
    virtual bool movesHolesAtFocus() const { return false; }
};

} // namespace lumenveil
