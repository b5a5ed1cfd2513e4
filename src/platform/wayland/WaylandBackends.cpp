#include "platform/wayland/gnome/GnomeBackend.h"
#include "platform/wayland/kwin/KWinBackend.h"
#include "platform/wayland/sway/SwayBackend.h"
#include "platform/wayland/WaylandBackend.h"

namespace lumenveil {
namespace {

std::string join(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

std::string waylandCompositorName(WaylandCompositor compositor) {
    switch (compositor) {
    case WaylandCompositor::kwin:
        return "KWin";
    case WaylandCompositor::gnomeShell:
        return "GNOME Shell";
    case WaylandCompositor::sway:
        break;
    }
    return "sway";
}

std::unique_ptr<WaylandBackend> makeWaylandBackend(WaylandCompositor compositor,
                                                   const WaylandBackend::Options& options) {
    switch (compositor) {
    case WaylandCompositor::kwin:
        return std::make_unique<KWinBackend>(options);
    case WaylandCompositor::gnomeShell:
        return std::make_unique<GnomeBackend>(options);
    case WaylandCompositor::sway:
        break;
    }
    return std::make_unique<SwayBackend>(options);
}

std::string layerShellRefusal(const std::vector<std::string>& missing) {
    return missing.empty() ? std::string()
                           : "lumenveil: the compositor lacks " + join(missing) +
                                 ", which the overlays need, so nothing is shown";
}

DoctorCheck layerShellCheck(const std::vector<std::string>& missing, const std::string& update) {
    return {"layer shell", missing.empty() ? DoctorCheck::State::ok : DoctorCheck::State::failed,
            missing.empty() ? "panels as layer surfaces (wlr-layer-shell), outputs from xdg-output"
                            : "missing " + join(missing),
            update + ": the overlays need wlr-layer-shell and xdg-output."};
}

} // namespace lumenveil
