#pragma once

#include "platform/MainLoop.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumenveil {

// Work long enough to be felt on the main loop (decoding, scaling and sending pictures) runs
// here instead, one task after another; each completion then runs on the main loop.
class BackgroundWork {
public:
    virtual ~BackgroundWork() = default;
    // The work must touch nothing the main loop uses; the completion may. Tasks still waiting
    // when the service goes are dropped, completions and all.
    virtual void run(std::function<void()> work, MainLoop::Task completion) = 0;
};

// Work with a result, handed to the completion on the main loop.
template <class Result>
void runInBackground(BackgroundWork& background, std::function<Result()> work,
                     std::function<void(Result)> completion) {
    auto result = std::make_shared<std::optional<Result>>();
    background.run(
        [result, work = std::move(work)] { *result = work(); },
        [result, completion = std::move(completion)] { completion(std::move(**result)); });
}

} // namespace lumenveil
