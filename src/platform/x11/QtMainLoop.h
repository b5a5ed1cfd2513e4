#pragma once

#include "platform/MainLoop.h"

#include <chrono>

namespace lumenveil {

// The main loop over Qt's event loop: posted tasks are queued invocations, timers are QTimers
// (coarse when a tolerance allows batching), descriptors are watched by socket notifiers.
class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    void post(Task task) override;
    Registration schedule(Seconds interval, Seconds tolerance, bool repeats,
                          Task callback) override;
    Registration watchReadable(int fileDescriptor, Task callback) override;
    Seconds uptime() const override;

private:
    std::chrono::steady_clock::time_point origin_;
};

} // namespace lumenveil
