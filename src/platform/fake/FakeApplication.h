#pragma once

#include "platform/Application.h"

#include <optional>

namespace lumenveil {

class FakeMainLoop;

// Runs the fake loop as a real event loop would: posted tasks, then the next timer at once
// (virtual time jumps), and, when nothing is scheduled, waits for a watched descriptor.
class FakeApplication final : public Application {
public:
    explicit FakeApplication(FakeMainLoop& loop)
        : loop_(loop) {}

    int run() override;
    void quit(int exitCode) override { exitCode_ = exitCode; }
    void activate() override { ++activationCount_; }

    std::optional<int> exitCode() const { return exitCode_; }
    int activationCount() const { return activationCount_; }

private:
    FakeMainLoop& loop_;
    std::optional<int> exitCode_;
    int activationCount_ = 0;
};

} // namespace lumenveil
