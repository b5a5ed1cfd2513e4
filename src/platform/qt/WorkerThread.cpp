/*
 * Carries work from the main loop to one thread and its completion back. run() queues a pair,
 * work() takes the front one, runs its first half unlocked and moves the second to done_, and a
 * write to the eventfd makes the loop call complete(). mutex_ guards waiting_, done_ and
 * stopping_.
 */
#include "platform/qt/WorkerThread.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace lumenveil {
namespace {

constexpr int kNiceness = 10;

} // namespace

WorkerThread::WorkerThread(MainLoop& loop)
    : loop_(loop)
    , wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ >= 0) {
        wakeWatch_ = loop_.watchReadable(wakeFd_, [this] { complete(); });
        thread_ = std::thread([this] { work(); });
    }
}

WorkerThread::~WorkerThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Work not yet begun is dropped with its completion; a task under way still finishes
        // before join() returns.
        waiting_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Cancelled before the close, so that the loop does not watch a number the system may hand out
    // again.
    wakeWatch_.cancel();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void WorkerThread::run(std::function<void()> work, MainLoop::Task completion) {
    if (wakeFd_ < 0) {
        // No thread without a way back: the work is done here, its completion on a later turn.
        work();
        loop_.post(std::move(completion));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace_back(std::move(work), std::move(completion));
    }
    wake_.notify_one();
}

void WorkerThread::work() {
    // Background work yields to the main loop whenever both want a core.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) {
                return;
            }
            task = std::move(waiting_.front());
            waiting_.pop_front();
        }
        task.first();
        std::lock_guard lock(mutex_);
        done_.push_back(std::move(task.second));
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
}

void WorkerThread::complete() {
    std::uint64_t count = 0;
    // One read takes the whole count, so several writes may bring a single wake.
    while (::read(wakeFd_, &count, sizeof count) > 0) {
    }
    std::deque<MainLoop::Task> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(done_);
    }
    // Run unlocked: a completion may call run(), which takes the same mutex.
    for (auto& completion : done) {
        completion();
    }
}

} // namespace lumenveil
