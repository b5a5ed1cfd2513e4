#pragma once

#include "base/DoctorCheck.h"

#include <vector>

namespace lumenveil {

// What the effects need of the X desktop: the display and its extensions, a compositing
// manager (and whether it blurs), an EWMH window manager, and whether the program runs
// already. Asked on a connection of its own.
std::vector<DoctorCheck> desktopChecks();

// Whether an XEmbed tray owns the display's tray selection.
bool xembedTrayRuns();

} // namespace lumenveil
