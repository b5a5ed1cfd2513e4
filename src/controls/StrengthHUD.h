#pragma once

#include "platform/MainLoop.h"
#include "platform/PanelFactory.h"

#include <memory>
#include <string>

namespace lumenveil {

class Pointer;
class Screens;

// "Dimming 45%" for 0.45: the strength as a whole percentage, halves rounded up, 0 to 100.
std::string strengthText(double strength);

// The short-lived display of the strength near the bottom of the screen under the pointer. It
// hides itself 1.1 s after the last show.
class StrengthHUD : public std::enable_shared_from_this<StrengthHUD> {
public:
    struct Services {
        MainLoop& mainLoop;
        PanelFactory& panelFactory;
        Screens& screens;
        Pointer& pointer;
    };
    static constexpr Seconds kVisibleTime = 1.1;
    // The panel's bottom edge sits this far above the bottom of the visible area.
    static constexpr double kBottomOffset = 80;

    static std::shared_ptr<StrengthHUD> create(Services services);
    void show(double strength);
    void hide();

private:
    explicit StrengthHUD(Services services)
        : services_(services) {}

    Services services_;
    std::unique_ptr<HudPanel> panel_;
    Registration timer_;
};

} // namespace lumenveil
