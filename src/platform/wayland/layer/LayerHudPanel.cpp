#include "platform/wayland/layer/LayerHudPanel.h"

#include "platform/wayland/layer/LayerSurface.h"
// The protocol names an argument "namespace", a keyword of C++.
#define namespace namespace_
#include "wlr-layer-shell-client-protocol.h"
#undef namespace

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumenveil {

LayerHudPanel::LayerHudPanel(WaylandDisplay& display,
                             std::function<DesktopCoordinates()> coordinates, Picture picture)
    : display_(display)
    , coordinates_(std::move(coordinates))
    , picture_(std::move(picture))
    , surface_(std::make_unique<LayerSurface>(
          display,
          [this](std::uint32_t* pixels, int width, int height, int scale) {
              paint(pixels, width, height, scale);
          },
          nullptr,
          [this] {
              // Its output went: shown again where it lies now.
              if (visible_) {
                  place();
              }
          })) {}

LayerHudPanel::~LayerHudPanel() = default;

void LayerHudPanel::setText(const std::string& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    drawnScale_ = 0;
    if (visible_ && surface_->exists()) {
        const WaylandOutput* output = display_.output(surface_->output());
        surface_->redraw(output ? output->scale : 1);
    }
}

void LayerHudPanel::setOrigin(Point origin) {
    origin_ = origin;
    if (visible_) {
        place();
    }
}

void LayerHudPanel::orderFront() {
    visible_ = true;
    place();
}

void LayerHudPanel::orderOut() {
    visible_ = false;
    surface_->destroy();
}

const WaylandOutput* LayerHudPanel::placement(int& top, int& left) const {
    // The origin is the bottom-left corner in the core's coordinates.
    const Rect layout = (coordinates_ ? coordinates_() : DesktopCoordinates{})
                            .fromScreens(Rect{origin_.x, origin_.y, kWidth, kHeight});
    const Point centre{layout.x + layout.width / 2, layout.y + layout.height / 2};
    const WaylandOutput* chosen = nullptr;
    for (const WaylandOutput* output : display_.outputs()) {
        if (output->layout.contains(centre)) {
            chosen = output;
            break;
        }
        chosen = chosen ? chosen : output;
    }
    if (chosen) {
        top = static_cast<int>(std::lround(layout.y - chosen->layout.y));
        left = static_cast<int>(std::lround(layout.x - chosen->layout.x));
    }
    return chosen;
}

void LayerHudPanel::place() {
    int top = 0;
    int left = 0;
    const WaylandOutput* output = placement(top, left);
    if (!output) {
        surface_->destroy();
        return;
    }
    if (surface_->exists() && surface_->output() == output->output) {
        surface_->setMargins(top, left);
        return;
    }
    LayerSurface::Placement where;
    where.output = output->output;
    where.layer = ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
    where.anchor = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
    where.width = static_cast<int>(kWidth);
    where.height = static_cast<int>(kHeight);
    where.marginTop = top;
    where.marginLeft = left;
    if (surface_->create(where)) {
        surface_->redraw(output->scale);
    }
}

void LayerHudPanel::paint(std::uint32_t* pixels, int width, int height, int scale) {
    if (drawnScale_ != scale && picture_) {
        drawn_ = picture_(text_, scale);
        drawnScale_ = scale;
    }
    const int rows = std::min(height, drawn_.height);
    const int columns = std::min(width, drawn_.width);
    for (int y = 0; y < rows; ++y) {
        std::memcpy(pixels + static_cast<std::size_t>(y) * width,
                    drawn_.pixels.data() + static_cast<std::size_t>(y) * drawn_.width,
                    static_cast<std::size_t>(columns) * sizeof(std::uint32_t));
    }
}

} // namespace lumenveil
