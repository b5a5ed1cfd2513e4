#pragma once

#include "app/CommandLine.h"

namespace lumenveil {

// The settings window as the application shell uses it; the window itself is a desktop
// widget, made on first use.
class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;
    // In front and activated, or quietly behind the other windows.
    virtual void show(bool activate) = 0;
    // Shows the page, in front or behind (a second start of the program asked for it).
    virtual void showTab(SettingsTab tab, bool activate) = 0;
};

} // namespace lumenveil
