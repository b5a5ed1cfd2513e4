#pragma once

#include "base/Registration.h"

#include <functional>
#include <memory>

namespace lumenveil {

// An interest several holders may share: it is told when the first holder comes and when the
// last one goes, so a service does its work only while somebody wants it.
class SharedInterest {
public:
    explicit SharedInterest(std::function<void(bool held)> changed = {})
        : state_(std::make_shared<State>(State{0, std::move(changed)})) {}
    SharedInterest(const SharedInterest&) = delete;
    SharedInterest& operator=(const SharedInterest&) = delete;

    Registration hold() {
        if (++state_->holders == 1 && state_->changed) {
            state_->changed(true);
        }
        return Registration(std::make_unique<Token>(state_));
    }
    bool held() const { return state_->holders > 0; }
    int holders() const { return state_->holders; }

private:
    struct State {
        int holders;
        std::function<void(bool)> changed;
    };
    class Token final : public Registration::Token {
    public:
        explicit Token(std::weak_ptr<State> state)
            : state_(std::move(state)) {}
        void cancel() override {
            // A holder that outlives the service lets go of nothing.
            if (auto s = state_.lock(); s && active_) {
                active_ = false;
                if (--s->holders == 0 && s->changed) {
                    s->changed(false);
                }
            }
        }
        bool isActive() const override { return active_ && !state_.expired(); }

    private:
        std::weak_ptr<State> state_;
        bool active_ = true;
    };

    std::shared_ptr<State> state_;
};

} // namespace lumenveil
