#include "platform/wayland/common/WaylandScreens.h"

namespace lumenveil {

WaylandScreens::WaylandScreens(WaylandDisplay& display,
                               std::function<std::optional<Point>()> pointer)
    : display_(display)
    , pointer_(std::move(pointer)) {}

DesktopCoordinates WaylandScreens::coordinates() const {
    const auto outputs = display_.outputs();
    for (const WaylandOutput* output : outputs) {
        if (output->layout.x == 0 && output->layout.y == 0) {
            return DesktopCoordinates{output->layout};
        }
    }
    return outputs.empty() ? DesktopCoordinates{} : DesktopCoordinates{outputs.front()->layout};
}

std::vector<ScreenInfo> WaylandScreens::screens() {
    const DesktopCoordinates coordinates = this->coordinates();
    std::vector<ScreenInfo> result;
    for (const WaylandOutput* output : display_.outputs()) {
        const Rect frame = coordinates.toScreens(output->layout);
        result.push_back(
            ScreenInfo{frame, frame, output->globalName, static_cast<double>(output->scale)});
    }
    return result;
}

std::optional<ScreenInfo> WaylandScreens::mainScreen() {
    const auto all = screens();
    if (all.empty()) {
        return std::nullopt;
    }
    const Point at = location();
    for (const auto& screen : all) {
        if (screen.frame.contains(at)) {
            return screen;
        }
    }
    return all.front();
}

Registration WaylandScreens::observeChanges(std::function<void()> handler) {
    return display_.observeOutputs(std::move(handler));
}

Point WaylandScreens::location() {
    const DesktopCoordinates coordinates = this->coordinates();
    const auto pointer = pointer_ ? pointer_() : std::nullopt;
    if (!pointer) {
        // The primary display's middle.
        return Point{coordinates.primary.width / 2, coordinates.primary.height / 2};
    }
    return coordinates.toScreens(*pointer);
}

} // namespace lumenveil
