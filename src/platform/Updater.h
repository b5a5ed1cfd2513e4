#pragma once

namespace lumenveil {

// The software-update service: it may run its own scheduled checks once started, and checks
// on request.
class Updater {
public:
    virtual ~Updater() = default;
    virtual void start() = 0;
    virtual void checkForUpdates() = 0;
};

} // namespace lumenveil
