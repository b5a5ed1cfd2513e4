#pragma once

#include "base/Image.h"
#include "platform/DesktopCoordinates.h"
#include "platform/PanelFactory.h"
#include "platform/wayland/common/WaylandDisplay.h"

#include <functional>
#include <memory>
#include <string>

namespace lumenveil {

class LayerSurface;

// The strength display as a layer surface on the overlay layer, above every window and panel,
// placed by its margins from the output's top-left corner. Its picture comes from the toolkit.
class LayerHudPanel final : public HudPanel {
public:
    // The display's picture for a line of text at a buffer scale.
    using Picture = std::function<Image(const std::string& text, int scale)>;

    LayerHudPanel(WaylandDisplay& display, std::function<DesktopCoordinates()> coordinates,
                  Picture picture);
    ~LayerHudPanel() override;

    void setText(const std::string& text) override;
    void setOrigin(Point origin) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return visible_; }

private:
    // The output the display lies on and where it lies in it.
    const WaylandOutput* placement(int& top, int& left) const;
    void place();
    void paint(std::uint32_t* pixels, int width, int height, int scale);

    WaylandDisplay& display_;
    std::function<DesktopCoordinates()> coordinates_;
    Picture picture_;
    std::unique_ptr<LayerSurface> surface_;
    std::string text_;
    Image drawn_;
    int drawnScale_ = 0;
    Point origin_;
    bool visible_ = false;
};

} // namespace lumenveil
