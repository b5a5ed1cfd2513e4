#pragma once

#include "platform/Application.h"

namespace lumenveil {

// The Qt application object's side of the running program.
class QtApplication final : public Application {
public:
    int run() override;
    void quit(int exitCode) override;
    void activate() override;
};

} // namespace lumenveil
