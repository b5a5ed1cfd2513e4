#pragma once

#include "platform/DesktopCoordinates.h"
#include "platform/PanelFactory.h"
#include "platform/wayland/LayerHudPanel.h"
#include "platform/wayland/WaylandDisplay.h"

#include <functional>
#include <memory>

namespace lumenveil {

// Overlay panels as layer-shell surfaces, one per panel on the output its frame lies on,
// anchored to the output's four edges and drawn into shared-memory buffers: everything outside
// the panel's frame, its holes and what its shape leaves out is fully transparent, and its
// alpha is drawn into the pixels. No surface takes input, so every click and key goes to the
// windows below. Focus mode, Blur background, the border and the lift lie on the layer above
// windows; Dim background and Cover desktop on the one below them; the strength display on the
// overlay layer above them all.
class LayerPanelFactory final : public PanelFactory {
public:
    // `coordinates`: where the primary output lies in the layout (the core's screens are
    // placed by it).
    // `hudPicture`: how the strength display looks (see LayerHudPanel); without it the display
    // shows nothing.
    LayerPanelFactory(WaylandDisplay& display, std::function<DesktopCoordinates()> coordinates,
                      LayerHudPanel::Picture hudPicture = nullptr);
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
    // Shared with the panels, which outlive no factory but may be made and dropped at will.
    std::shared_ptr<bool> suspended_ = std::make_shared<bool>(false);
    HandlerRegistry<std::function<void()>> suspensionObservers_;
    std::uint32_t nextNumber_ = 1;
    std::unique_ptr<Stack> stack_;
};

} // namespace lumenveil
