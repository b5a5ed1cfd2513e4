#pragma once

#include "platform/SystemVersion.h"

namespace lumenveil {

// Linux desktops draw window corners of about 8 to 12 pixels, the older, smaller generation of
// corners; so report a version below the one that introduced the rounder look.
class LinuxSystemVersion final : public SystemVersion {
public:
    static constexpr int kReportedMajorVersion = 15;
    int majorVersion() const override { return kReportedMajorVersion; }
    // Whatever a theme draws, an X11 window is a rectangle: round holes would leave its
    // corners tinted.
    std::optional<double> windowCornerRadius() const override { return 0.0; }
};

} // namespace lumenveil
