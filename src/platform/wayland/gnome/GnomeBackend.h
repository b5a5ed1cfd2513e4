#pragma once

#include "platform/wayland/WaylandBackend.h"
#include "platform/wayland/gnome/GnomePlatform.h"

#include <optional>

namespace lumenveil {

// GNOME Shell: our extension reports the windows, grabs the shortcuts and draws the panels.
class GnomeBackend final : public WaylandBackend {
public:
    explicit GnomeBackend(const Options& options);
    void whenReady(std::function<void()> ready) override;
    std::string refusal() const override;
    Platform platform() override { return platform_->platform(); }
    UrlOpener& urlOpener() override { return platform_->urlOpener(); }
    void doctorChecks(DoctorAnswer done) override;
    std::string noTrayLine() const override;

private:
    std::vector<DoctorCheck> checks();

    Options options_;
    std::optional<GnomePlatform> platform_;
};

} // namespace lumenveil
