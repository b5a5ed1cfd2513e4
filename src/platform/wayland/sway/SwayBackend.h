#pragma once

#include "platform/wayland/WaylandBackend.h"
#include "platform/wayland/sway/SwayPlatform.h"

#include <optional>

namespace lumenveil {

// sway: its IPC for the windows and the shortcuts, layer-shell panels.
class SwayBackend final : public WaylandBackend {
public:
    explicit SwayBackend(const Options& options);
    std::string refusal() const override;
    Platform platform() override { return platform_->platform(); }
    UrlOpener& urlOpener() override { return platform_->urlOpener(); }
    void doctorChecks(DoctorAnswer done) override;

private:
    std::vector<DoctorCheck> checks();

    Options options_;
    std::optional<SwayPlatform> platform_;
};

} // namespace lumenveil
