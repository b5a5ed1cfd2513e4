#pragma once

#include "overlay/OverlayEngine.h"
#include "platform/Platform.h"
#include "tracking/WindowTracker.h"

#include <cstdint>
#include <functional>

namespace lumenveil {

class SettingsStore;

// The process entry hands the application one bundle of platform services; each class gets
// only the services it uses, picked out of the bundle here.
WindowTracker::Services trackingServices(const Platform& platform);
OverlayEngine::Services overlayServices(const Platform& platform, SettingsStore& settings,
                                        std::int32_t ownPID,
                                        std::function<void(double)> showStrength = {},
                                        std::function<void(const std::string&)> warn = {});

} // namespace lumenveil
