/*
 * Picks the services for the window tracker and the overlay engine out of the platform bundle. The
 * overlay set contains a whole tracking set, built by the same function that serves the tracker
 * alone, so both get the same services.
 */
#include "app/ServiceSets.h"

namespace lumenveil {

WindowTracker::Services trackingServices(const Platform& platform) {
    return {platform.mainLoop, platform.windowServer,  platform.workspace,   platform.screens,
            platform.pointer,  platform.eventMonitors, platform.displayLinks};
}

OverlayEngine::Services overlayServices(const Platform& platform, SettingsStore& settings,
                                        std::int32_t ownPID,
                                        std::function<void(double)> showStrength,
                                        std::function<void(const std::string&)> warn) {
    // The values are matched to the fields by position, so this order has to follow the
    // declaration of OverlayEngine::Services.
    return {platform.mainLoop,
            platform.screens,
            platform.pointer,
            platform.workspace,
            platform.panelFactory,
            platform.appearance,
            platform.systemVersion,
            platform.wallpaper,
            platform.imageCodec,
            platform.fileBookmarks,
            platform.backgroundWork,
            trackingServices(platform),
            settings,
            ownPID,
            std::move(showStrength),
            std::move(warn)};
}

} // namespace lumenveil
