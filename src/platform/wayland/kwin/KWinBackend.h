#pragma once

#include "platform/wayland/WaylandBackend.h"
#include "platform/wayland/kwin/KWinPlatform.h"

#include <optional>

namespace lumenveil {

// KWin: our script for the windows, KGlobalAccel for the shortcuts, layer-shell panels.
class KWinBackend final : public WaylandBackend {
public:
    explicit KWinBackend(const Options& options);
    std::string refusal() const override;
    Platform platform() override { return platform_->platform(); }
    UrlOpener& urlOpener() override { return platform_->urlOpener(); }
    void doctorChecks(DoctorAnswer done) override;

private:
    Options options_;
    std::optional<KWinPlatform> platform_;
};

} // namespace lumenveil
