#pragma once

#include "platform/PanelFactory.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace lumenveil {

// The strength display as a small Qt window: borderless, click-through, never focused,
// above everything, a dark translucent rounded panel with one centred line of text.
class QtHudPanel final : public HudPanel {
public:
    // Where a bottom-left origin in screen coordinates puts the panel in root pixels.
    using Placement = std::function<Rect(const Point&)>;
    // Told the window's number and whether it shows, so the panels can stack below it.
    using Stacking = std::function<void(std::uint32_t window, bool visible)>;

    QtHudPanel(Placement placement, Stacking stacking, std::shared_ptr<void> keepAlive = nullptr);
    ~QtHudPanel() override;

    void setText(const std::string& text) override;
    void setOrigin(Point origin) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override;

private:
    class Window;
    Placement placement_;
    Stacking stacking_;
    std::shared_ptr<void> keepAlive_;
    std::unique_ptr<Window> window_;
};

} // namespace lumenveil
