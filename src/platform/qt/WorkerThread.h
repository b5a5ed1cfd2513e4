#pragma once

#include "base/Registration.h"
#include "platform/BackgroundWork.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace lumenveil {

// One thread that runs the background tasks in turn; an eventfd wakes the main loop for
// their completions.
class WorkerThread final : public BackgroundWork {
public:
    explicit WorkerThread(MainLoop& loop);
    ~WorkerThread() override;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void run(std::function<void()> work, MainLoop::Task completion) override;

private:
    using Task = std::pair<std::function<void()>, MainLoop::Task>;
    void work();
    void complete();

    MainLoop& loop_;
    int wakeFd_ = -1;
    Registration wakeWatch_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> waiting_;
    std::deque<MainLoop::Task> done_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace lumenveil
