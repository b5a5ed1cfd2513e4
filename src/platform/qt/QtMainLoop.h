#pragma once

#include "platform/MainLoop.h"

#include <chrono>
#include <memory>

class QObject;

namespace lumenveil {

// The main loop over Qt's event loop: posted tasks are queued invocations, timers are QTimers
// (coarse when a tolerance allows batching), descriptors are watched by socket notifiers.
class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;
    void post(Task task) override;
    Registration schedule(Seconds interval, Seconds tolerance, bool repeats,
                          Task callback) override;
    Registration watchReadable(int fileDescriptor, Task callback) override;
    Seconds uptime() const override;

    // Drops every posted task, timer and watch now, while what they hold is still alive.
    void discardPending();

private:
    std::chrono::steady_clock::time_point origin_;
    // Receives the posted tasks and owns the timers and watches, so they go with the loop
    // rather than with the application object.
    std::unique_ptr<QObject> context_;
};

} // namespace lumenveil
