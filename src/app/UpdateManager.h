#pragma once

namespace lumenveil {

class Updater;

// The program's one contact with the update service. Creating it starts the service's own
// scheduled work.
class UpdateManager {
public:
    explicit UpdateManager(Updater& updaterController);
    void checkForUpdates();

private:
    Updater& updaterController_;
};

} // namespace lumenveil
