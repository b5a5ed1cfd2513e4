#pragma once

#include <memory>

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

} // namespace lumenveil
