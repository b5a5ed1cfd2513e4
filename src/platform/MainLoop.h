#pragma once

#include "base/Registration.h"

#include <functional>
#include <memory>
#include <vector>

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

// One-shot tasks, each run once its delay is up (on a later turn when there is none), however
// many newer ones were added meanwhile, and even after the keeper is gone: a fade's completion
// outlives the panel that started it.
class DelayedTasks {
public:
    explicit DelayedTasks(MainLoop& loop)
        : loop_(loop) {}

    void runAfter(Seconds delay, MainLoop::Task task) {
        std::erase_if(pending_, [](const auto& h) { return !h->isActive(); });
        if (!task) {
            return;
        }
        if (delay <= 0) {
            loop_.post(std::move(task));
            return;
        }
        auto handle = std::make_shared<Registration>();
        *handle = loop_.schedule(delay, 0, false, [handle, task = std::move(task)] {
            task();
            handle->cancel();
        });
        pending_.push_back(handle);
    }

private:
    MainLoop& loop_;
    std::vector<std::shared_ptr<Registration>> pending_;
};

} // namespace lumenveil
