#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace lumenveil {

// A cancellable registration with the platform: a timer, a descriptor watch, an observer, an event
// monitor. Destroying it cancels it, so the object that acquired a registration releases it simply
// by letting go of it.
class Registration {
public:
    class Token {
    public:
        virtual ~Token() = default;
        virtual void cancel() = 0;
        virtual bool isActive() const = 0;
    };

    Registration() = default;
    explicit Registration(std::unique_ptr<Token> token)
        : token_(std::move(token)) {}
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&& other) noexcept {
        if (this != &other) {
            cancel();
            token_ = std::move(other.token_);
        }
        return *this;
    }
    ~Registration() { cancel(); }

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

// The common registration: a flag `active` in an entry the registering side keeps (a timer,
// a watch, a handler). Cancelling clears it; one that outlives its entry is simply inactive.
template <class Entry> class ActiveFlagToken final : public Registration::Token {
public:
    explicit ActiveFlagToken(std::weak_ptr<Entry> entry)
        : entry_(std::move(entry)) {}
    void cancel() override {
        if (auto e = entry_.lock()) {
            e->active = false;
        }
    }
    bool isActive() const override {
        auto e = entry_.lock();
        return e && e->active;
    }

private:
    std::weak_ptr<Entry> entry_;
};

// A registration of such an entry.
template <class Entry> Registration activeFlagRegistration(const std::shared_ptr<Entry>& entry) {
    return Registration(std::make_unique<ActiveFlagToken<Entry>>(entry));
}

// Runs the function once, at the first cancel (or when the registration goes).
class CallbackToken final : public Registration::Token {
public:
    explicit CallbackToken(std::function<void()> onCancel)
        : onCancel_(std::move(onCancel)) {}
    void cancel() override {
        if (auto callback = std::exchange(onCancel_, nullptr)) {
            callback();
        }
    }
    bool isActive() const override { return static_cast<bool>(onCancel_); }

private:
    std::function<void()> onCancel_;
};

// Two registrations as one: cancelled together, active while the first is.
class PairedToken final : public Registration::Token {
public:
    PairedToken(Registration first, Registration second)
        : first_(std::move(first))
        , second_(std::move(second)) {}
    void cancel() override {
        first_.cancel();
        second_.cancel();
    }
    bool isActive() const override { return first_.isActive(); }

private:
    Registration first_;
    Registration second_;
};

inline Registration pairedRegistration(Registration first, Registration second) {
    return Registration(std::make_unique<PairedToken>(std::move(first), std::move(second)));
}

} // namespace lumenveil
