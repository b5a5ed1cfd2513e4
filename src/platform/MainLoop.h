#pragma once

#include <functional>
#include <memory>

namespace lumenveil {

// Durations and uptime are plain seconds, as the timers and fades of the program think in them.
using Seconds = double;

// A cancellable registration (a timer or a descriptor watch). Destroying the handle cancels it,
// so the object that acquired a timer releases it simply by letting go of the handle.
class LoopHandle {
public:
    class Token {
    public:
        virtual ~Token() = default;
        virtual void cancel() = 0;
        virtual bool isActive() const = 0;
    };

    LoopHandle() = default;
    explicit LoopHandle(std::unique_ptr<Token> token)
        : token_(std::move(token)) {}
    LoopHandle(LoopHandle&&) noexcept = default;
    LoopHandle& operator=(LoopHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            token_ = std::move(other.token_);
        }
        return *this;
    }
    ~LoopHandle() { cancel(); }

    void cancel() {
        if (token_) {
            token_->cancel();
            token_.reset();
        }
    }
    // A one-shot timer stops being active once it has fired.
    bool isActive() const { return token_ && token_->isActive(); }
    explicit operator bool() const { return isActive(); }

private:
    std::unique_ptr<Token> token_;
};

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
    virtual LoopHandle schedule(Seconds interval, Seconds tolerance, bool repeats,
                                Task callback) = 0;

    // Calls the callback on the loop whenever the descriptor has data to read.
    virtual LoopHandle watchReadable(int fileDescriptor, Task callback) = 0;

    // Monotonic seconds since an arbitrary origin; never goes back.
    virtual Seconds uptime() const = 0;
};

} // namespace lumenveil
