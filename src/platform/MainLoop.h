#pragma once

#include "base/Registration.h"

#include <functional>
#include <memory>

namespace lumenveil {

// Durations and uptime are plain seconds, as the timers and fades of the program think in them.
using Seconds = double;

// The main-thread queue. Everything in the program runs on it; platform callbacks never do
// their work inline but post a task here.
class MainLoop {
public:
    using Task = std::function<void()>;

    virtual ~MainLoop() = default;

    // Runs the task on a later turn of the loop, after the tasks posted before it.
    virtual void post(Task task) = 0;

    // Fires the callback after the interval, and again every interval when it repeats. The
    // tolerance lets the platform batch wake-ups; it is never negative.
    virtual Registration schedule(Seconds interval, Seconds tolerance, bool repeats,
                                  Task callback) = 0;

    // Calls the callback on the loop whenever the descriptor has data to read.
    virtual Registration watchReadable(int fileDescriptor, Task callback) = 0;

    // Monotonic seconds since an arbitrary origin; never goes back.
    virtual Seconds uptime() const = 0;
};

} // namespace lumenveil
