#pragma once

#include "platform/DesktopCoordinates.h"
#include "platform/PanelFactory.h"
#include "platform/wayland/common/WaylandDisplay.h"
#include "platform/wayland/layer/LayerHudPanel.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumenveil {

// How the panels are drawn where the compositor could draw them as pieces.
struct LayerPanelDrawing {
    // False: every panel painted whole, as where the compositor cannot stretch buffers.
    bool pieces = true;
    // A picture (a wallpaper or an image behind Focus mode's tint) shown through the pieces;
    // false where the compositor draws a buffer from its corner whatever part of it a piece
    // names (wlroots' software renderer before 0.17): such a panel is painted whole there.
    bool cropsPictures = true;
};

// Overlay panels as layer-shell surfaces anchored to an output's four edges: everything outside
// the panel's frame, its holes and what its shape leaves out is fully transparent, and its
// alpha is drawn into its colours. Where the compositor stretches buffers (wp_viewporter), a
// panel is drawn as pieces inside its surface (see LayerPieces): a tint costs a few stretched
// pixels, a moved hole moves a few pieces and paints nothing, the border and the lift are a
// few small pieces. Elsewhere it is painted into shared-memory buffers of the output's size.
// A display's panel has one surface, on its output; the border and the lift, which follow a
// window, have one on every output the window touches, each drawing its part. No surface takes
// input, so every click and key goes to the windows below. Focus mode, Blur background, the
// border and the lift lie on the layer above windows; Dim background and Cover desktop on the
// one below them; the strength display on the overlay layer above them all.
//
// A layer lies over every window, while on X11 the border lies just above the active window:
// here the border leaves out the frames of the windows the compositor shows above that window.
class LayerPanelFactory final : public PanelFactory {
public:
    // The frames (window-list coordinates) of the windows the compositor shows above the one
    // with that number, as the window list last read them; empty when none is or the window
    // is unknown.
    using WindowsAbove = std::function<std::vector<Rect>(std::uint32_t windowID)>;

    // `coordinates`: where the primary output lies in the layout (the core's screens are
    // placed by it).
    // `hudPicture`: how the strength display looks (see LayerHudPanel); without it the display
    // shows nothing.
    // `windowsAbove`: what lies over a window; without it the border lies over every window.
    LayerPanelFactory(WaylandDisplay& display, std::function<DesktopCoordinates()> coordinates,
                      LayerHudPanel::Picture hudPicture = nullptr,
                      WindowsAbove windowsAbove = nullptr, LayerPanelDrawing drawing = {});
    ~LayerPanelFactory() override;

    std::unique_ptr<Panel> createPanel(PanelKind kind, const Rect& frame,
                                       double backingScale) override;
    std::unique_ptr<HudPanel> createHudPanel() override;

    // While suspended no panel shows, whatever it was told; each shows again as it was told
    // when the suspension ends. For the time the windows cannot be known.
    void setSuspended(bool suspended);

    struct Stack;

private:
    WaylandDisplay& display_;
    std::function<DesktopCoordinates()> coordinates_;
    LayerHudPanel::Picture hudPicture_;
    WindowsAbove windowsAbove_;
    LayerPanelDrawing drawing_;
    // Shared with the panels, which outlive no factory but may be made and dropped at will.
    std::shared_ptr<bool> suspended_ = std::make_shared<bool>(false);
    HandlerRegistry<std::function<void()>> suspensionObservers_;
    std::uint32_t nextNumber_ = 1;
    std::unique_ptr<Stack> stack_;
};

} // namespace lumenveil
