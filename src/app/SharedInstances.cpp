#include "app/SharedInstances.h"

#include "app/UpdateManager.h"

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

} // namespace lumenveil
