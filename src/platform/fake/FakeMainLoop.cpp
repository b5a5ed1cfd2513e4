/*
 * Runs tasks, timers and descriptor watchers on the caller's thread. The clock is virtual and
 * moves only as timers fire or an advance ends, but descriptors are real and are polled. Draining
 * alternates posted tasks with readable watchers until neither has work, and it happens before and
 * after each timer fires. Cancelled timers and watches stay listed with their flag cleared until a
 * later sweep, so the flag is checked before an entry is used.
 */
#include "platform/fake/FakeMainLoop.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <poll.h>

namespace lumenveil {

struct FakeMainLoop::Timer {
    Seconds interval;
    Seconds tolerance;
    bool repeats;
    Seconds nextFire;
    std::uint64_t sequence;
    Task callback;
    bool active = true;
};

struct FakeMainLoop::Watch {
    int fileDescriptor;
    Task callback;
    bool active = true;
};

FakeMainLoop::FakeMainLoop() = default;
FakeMainLoop::~FakeMainLoop() = default;

void FakeMainLoop::post(Task task) {
    tasks_.push_back(std::move(task));
}

Registration FakeMainLoop::schedule(Seconds interval, Seconds tolerance, bool repeats,
                                    Task callback) {
    // A negative interval becomes zero. Such a timer is due at the present instant but still waits
    // for advance or advanceToNextTimer, since runUntilIdle fires no timers.
    interval = std::max(interval, 0.0);
    auto timer =
        std::make_shared<Timer>(Timer{interval, std::max(tolerance, 0.0), repeats, now_ + interval,
                                      nextSequence_++, std::move(callback)});
    timers_.push_back(timer);
    return activeFlagRegistration(timer);
}

Registration FakeMainLoop::watchReadable(int fileDescriptor, Task callback) {
    auto watch = std::make_shared<Watch>(Watch{fileDescriptor, std::move(callback)});
    watches_.push_back(watch);
    return activeFlagRegistration(watch);
}

bool FakeMainLoop::runOnePostedTask() {
    if (tasks_.empty()) {
        return false;
    }
    Task task = std::move(tasks_.front());
    // Removed before it runs, so a task that posts more or drains the loop itself does not meet
    // itself again.
    tasks_.pop_front();
    task();
    return true;
}

bool FakeMainLoop::runReadableWatchers(int timeoutMilliseconds) {
    std::erase_if(watches_, [](const auto& watch) { return !watch->active; });
    if (watches_.empty()) {
        return false;
    }
    std::vector<pollfd> fds;
    for (const auto& watch : watches_) {
        fds.push_back(pollfd{watch->fileDescriptor, POLLIN, 0});
    }
    int ready = 0;
    do {
        ready = ::poll(fds.data(), fds.size(), timeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return false;
    }
    // Copy first: a watcher may add or cancel watches.
    auto watches = watches_;
    bool ran = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // Hang-ups and errors count as readable, so a watcher learns that the other end closed.
        // The flag is checked again because an earlier callback in this round may have cancelled
        // the watch.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && watches[i]->active) {
            watches[i]->callback();
            ran = true;
        }
    }
    return ran;
}

void FakeMainLoop::runUntilIdle() {
    for (;;) {
        while (runOnePostedTask()) {
        }
        // A zero timeout only looks, without blocking. A watcher must consume its input: while the
        // descriptor stays readable, this loop goes on calling it.
        if (!runReadableWatchers(0)) {
            break;
        }
    }
}

std::shared_ptr<FakeMainLoop::Timer> FakeMainLoop::nextDueTimer(Seconds limit) const {
    std::shared_ptr<Timer> best;
    for (const auto& timer : timers_) {
        if (!timer->active || timer->nextFire > limit) {
            continue;
        }
        if (!best || timer->nextFire < best->nextFire ||
            (timer->nextFire == best->nextFire && timer->sequence < best->sequence)) {
            best = timer;
        }
    }
    return best;
}

void FakeMainLoop::fire(const std::shared_ptr<Timer>& timer) {
    now_ = std::max(now_, timer->nextFire);
    // Rescheduled or retired before the callback runs, so the callback sees the timer's next
    // state. The next due time builds on the last one, not on the clock: an interval of 0.5 falls
    // due at 0.5, 1.0 and 1.5.
    if (timer->repeats) {
        // A zero interval would fire forever at one instant; the platform clamps it too.
        timer->nextFire += std::max(timer->interval, 1e-4);
        // A fresh number puts the timer behind others due at the same instant: a 1 s repeating
        // timer created before a 2 s single one still fires after it at time 2.
        timer->sequence = nextSequence_++;
    } else {
        timer->active = false;
    }
    // Keep the callback alive while it runs, even if it cancels its own timer.
    Task callback = timer->callback;
    callback();
    std::erase_if(timers_, [](const auto& t) { return !t->active; });
    runUntilIdle();
}

void FakeMainLoop::advance(Seconds seconds) {
    runUntilIdle();
    const Seconds target = now_ + std::max(seconds, 0.0);
    // Searched anew each time, so timers that callbacks add before the target fire too. Advancing
    // 1 s from 0 with a 0.4 s repeating timer fires it at 0.4 and 0.8, then leaves the clock at 1.
    while (auto timer = nextDueTimer(target)) {
        fire(timer);
    }
    now_ = target;
    runUntilIdle();
}

bool FakeMainLoop::advanceToNextTimer() {
    runUntilIdle();
    auto timer = nextDueTimer(std::numeric_limits<Seconds>::infinity());
    if (!timer) {
        return false;
    }
    fire(timer);
    return true;
}

bool FakeMainLoop::waitForReadable() {
    std::erase_if(watches_, [](const auto& watch) { return !watch->active; });
    if (watches_.empty()) {
        return false;
    }
    runReadableWatchers(-1);
    runUntilIdle();
    return true;
}

std::vector<FakeMainLoop::TimerInfo> FakeMainLoop::activeTimers() const {
    std::vector<TimerInfo> result;
    for (const auto& timer : timers_) {
        if (timer->active) {
            result.push_back({timer->interval, timer->tolerance, timer->repeats, timer->nextFire});
        }
    }
    return result;
}

} // namespace lumenveil
