#pragma once

#include "platform/MainLoop.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace lumenveil {

// A main loop on virtual time. Nothing runs until the test asks: runUntilIdle runs the posted
// tasks; advance moves the clock and fires the timers that fall due, each at its exact due time
// (the tolerance is recorded, not applied), earliest first and in creation order on ties, with
// the tasks they post run before the next timer fires.
class FakeMainLoop final : public MainLoop {
public:
    struct TimerInfo {
        Seconds interval;
        Seconds tolerance;
        bool repeats;
        Seconds nextFire;
    };

    FakeMainLoop();
    ~FakeMainLoop() override;

    void post(Task task) override;
    Registration schedule(Seconds interval, Seconds tolerance, bool repeats,
                          Task callback) override;
    Registration watchReadable(int fileDescriptor, Task callback) override;
    Seconds uptime() const override { return now_; }

    // Runs posted tasks (and watchers of readable descriptors) until none is left.
    void runUntilIdle();
    // Moves virtual time forward, firing due timers on the way, then runs until idle.
    void advance(Seconds seconds);
    // Jumps to the next timer's due time and fires it; false when no timer is active.
    bool advanceToNextTimer();
    // Blocks until a watched descriptor is readable and runs its watchers; false when nothing
    // is watched. Lets a fake application wait for real signals.
    bool waitForReadable();

    // The active timers, for tests that check intervals and tolerances.
    std::vector<TimerInfo> activeTimers() const;
    std::size_t pendingTaskCount() const { return tasks_.size(); }

private:
    struct Timer;
    struct Watch;

    bool runOnePostedTask();
    bool runReadableWatchers(int timeoutMilliseconds);
    std::shared_ptr<Timer> nextDueTimer(Seconds limit) const;
    void fire(const std::shared_ptr<Timer>& timer);

    Seconds now_ = 0;
    std::uint64_t nextSequence_ = 0;
    std::deque<Task> tasks_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<std::shared_ptr<Watch>> watches_;
};

} // namespace lumenveil
