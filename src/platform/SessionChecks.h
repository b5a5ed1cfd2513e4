#pragma once

#include "base/DoctorCheck.h"

#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

class Screens;
class Wallpaper;

// The doctor's checks every kind of session makes of its desktop.

// Where the tray icon goes: an XEmbed tray (nothing where the session has none, as on
// Wayland) or a StatusNotifierItem host, which Qt prefers where both run. `advice` says how to
// get one where none runs.
DoctorCheck trayCheck(std::optional<bool> xembedTray, bool statusNotifierHost,
                      const std::string& advice);
// One line per display: whether its wallpaper can be read, and from where (`source`); `advice`
// says how to set one where none can.
std::vector<DoctorCheck> wallpaperChecks(Screens& screens, Wallpaper& wallpaper,
                                         const std::string& source, const std::string& advice);

} // namespace lumenveil
