#pragma once

#include "platform/PanelFactory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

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

// Where each character of a line starts when every digit takes the width of the widest one, so
// that "Dimming 11%" and "Dimming 88%" are equally wide and the text does not jitter while the
// strength changes. The last entry is the whole line's width.
std::vector<double> equalDigitOffsets(std::u16string_view text,
                                      const std::function<double(char16_t)>& advance);

} // namespace lumenveil
