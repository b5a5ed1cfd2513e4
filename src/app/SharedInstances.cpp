#include "app/SharedInstances.h"

#include "app/UpdateManager.h"
#include "overlay/OverlayEngine.h"

#include <unistd.h>

namespace lumenveil {

SharedInstances::SharedInstances(Platform platform, SettingsStore& defaults)
    : platform_(platform)
    , defaults_(defaults) {}

SharedInstances::~SharedInstances() = default;

UpdateManager& SharedInstances::updateManager() {
    if (!updateManager_) {
        updateManager_ = std::make_unique<UpdateManager>(platform_.updater);
    }
    return *updateManager_;
}

OverlayEngine& SharedInstances::engine() {
    if (!engine_) {
        engine_ = OverlayEngine::create(
            OverlayEngine::Services{platform_, defaults_, static_cast<std::int32_t>(::getpid())},
            /*renderingEnabled=*/true);
    }
    return *engine_;
}

} // namespace lumenveil
