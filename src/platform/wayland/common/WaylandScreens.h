#pragma once

#include "platform/DesktopCoordinates.h"
#include "platform/Screens.h"
#include "platform/wayland/common/WaylandDisplay.h"

#include <functional>
#include <optional>

namespace lumenveil {

// The outputs as the core's displays. The primary one lies at the layout's origin (else it is
// the first). Wayland tells no program where the pointer is: the pointer is taken to be in the
// middle of the display the compositor names (the output under its pointer, or on sway the
// output that has the focus), and in the primary display's middle while it names none.
class WaylandScreens final : public Screens, public Pointer {
public:
    // `pointer`: that display's middle in layout coordinates, when the compositor names one.
    WaylandScreens(WaylandDisplay& display, std::function<std::optional<Point>()> pointer);

    std::vector<ScreenInfo> screens() override;
    std::optional<ScreenInfo> mainScreen() override;
    Registration observeChanges(std::function<void()> handler) override;
    Point location() override;

    // Where the primary output lies in the layout.
    DesktopCoordinates coordinates() const;

private:
    WaylandDisplay& display_;
    std::function<std::optional<Point>()> pointer_;
};

} // namespace lumenveil
