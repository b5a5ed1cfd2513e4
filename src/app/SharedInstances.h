#pragma once

#include "platform/Platform.h"

#include <memory>

namespace lumenveil {

class SettingsStore;
class UpdateManager;

// The long-lived objects that exist once per process. Each is created on first use and lives
// until the process ends.
class SharedInstances {
public:
    SharedInstances(Platform platform, SettingsStore& defaults);
    ~SharedInstances();
    SharedInstances(const SharedInstances&) = delete;
    SharedInstances& operator=(const SharedInstances&) = delete;

    UpdateManager& updateManager();
    bool hasUpdateManager() const { return updateManager_ != nullptr; }

private:
    Platform platform_;
    SettingsStore& defaults_;
    std::unique_ptr<UpdateManager> updateManager_;
};

} // namespace lumenveil
