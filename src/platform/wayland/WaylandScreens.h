#pragma once

#include "platform/DesktopCoordinates.h"
#include "platform/Screens.h"
#include "platform/wayland/WaylandDisplay.h"

#include <functional>
#include <optional>

namespace lumenveil {

// The outputs as the core's displays. The primary one lies at the layout's origin (else it is
// the first). Wayland tells no program where the pointer is: the pointer is taken to be where
// the focused window is, which is the display a person works on.
class WaylandScreens final : public Screens, public Pointer {
public:
    // `focus`: the focused window's centre in layout coordinates, when there is one.
    WaylandScreens(WaylandDisplay& display, std::function<std::optional<Point>()> focus);

    std::vector<ScreenInfo> screens() override;
    std::optional<ScreenInfo> mainScreen() override;
    Registration observeChanges(std::function<void()> handler) override;
    Point location() override;

    // Where the primary output lies in the layout.
    DesktopCoordinates coordinates() const;

private:
    WaylandDisplay& display_;
    std::function<std::optional<Point>()> focus_;
};

} // namespace lumenveil
