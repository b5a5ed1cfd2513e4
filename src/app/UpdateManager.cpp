/*
 * Starts the updater on construction, then forwards requested checks to that borrowed object,
 * which must outlive this one.
 */
#include "app/UpdateManager.h"

#include "platform/Updater.h"

namespace lumenveil {

UpdateManager::UpdateManager(Updater& updaterController)
    : updaterController_(updaterController) {
    updaterController_.start();
}

void UpdateManager::checkForUpdates() {
    updaterController_.checkForUpdates();
}

} // namespace lumenveil
