#pragma once

#include "platform/linux/WallpaperSources.h"

#include <optional>

namespace lumenveil {

// The picture a GNOME-family desktop (GNOME, Cinnamon, MATE) has in its settings, read through
// GIO's GSettings, so no program is started. Nothing when the family's schema is not installed
// or names no local picture. Under GNOME's dark style the dark picture is taken.
std::optional<WallpaperSetting> readGnomeFamilyWallpaper(DesktopFamily family);

} // namespace lumenveil
