#pragma once

#include "platform/BackgroundWork.h"
#include "platform/fake/FakeMainLoop.h"

#include <deque>
#include <utility>

namespace lumenveil {

// Background work on the test's own thread: each task runs at once and its completion on the
// loop's next turn, as if the worker were instant; held, the tasks wait until finished.
class FakeBackgroundWork final : public BackgroundWork {
public:
    explicit FakeBackgroundWork(FakeMainLoop& loop)
        : loop_(loop) {}

    void run(std::function<void()> work, MainLoop::Task completion) override {
        ++started;
        pending_.emplace_back(std::move(work), std::move(completion));
        if (!holding) {
            finishAll();
        }
    }
    // Runs every waiting task; their completions come on the loop's next turn.
    void finishAll() {
        while (!pending_.empty()) {
            auto [work, completion] = std::move(pending_.front());
            pending_.pop_front();
            work();
            loop_.post(std::move(completion));
        }
    }
    std::size_t waiting() const { return pending_.size(); }

    bool holding = false;
    int started = 0;

private:
    FakeMainLoop& loop_;
    std::deque<std::pair<std::function<void()>, MainLoop::Task>> pending_;
};

} // namespace lumenveil
