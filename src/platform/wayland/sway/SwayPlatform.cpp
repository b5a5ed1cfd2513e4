#include "platform/wayland/sway/SwayPlatform.h"

#include "platform/wayland/common/InputActivity.h"
#include "platform/wayland/common/WaylandCommon.h"
#include "platform/wayland/sway/SwayConnection.h"
#include "platform/wayland/sway/SwayHotkeys.h"
#include "platform/wayland/sway/SwayKeyboardLayout.h"
#include "platform/wayland/sway/SwayWallpaper.h"
#include "platform/wayland/sway/SwayWindowList.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace lumenveil {
namespace {

std::string versionOf(const std::string& socket) {
    auto connection = sway::Connection::open(socket);
    const auto reply = connection ? connection->request(sway::Request::getVersion) : std::nullopt;
    const auto version = reply ? nlohmann::json::parse(*reply, nullptr, false) : nlohmann::json();
    return version.is_object() ? version.value("human_readable", std::string()) : std::string();
}

} // namespace

struct SwayPlatform::Services {
    explicit Services(Options o)
        : options(std::move(o))
        , common(
              options.releasePage, [this] { return activeOutputCentre(); },
              [this](std::uint32_t windowID) { return windows.framesAbove(windowID); },
              WaylandCommon::Panels::layerShell, panelDrawing(versionOf(options.swaySocket)))
        , windows(common.loop, options.swaySocket, [this] { return common.primaryCorner(); }) {
        if (!common.display) {
            return;
        }
        // Without sway's news the holes would stay where windows were: nothing shows until
        // it answers again.
        windows.setConnectionHandler([this](bool connected) {
            common.panels->setSuspended(!connected);
            if (!connected) {
                std::fprintf(stderr, "lumenveil: sway's IPC socket closed; the overlays hide "
                                     "until it answers again\n");
            }
        });
        // sway says nothing of a floating window's moves; its idle notifications say when a
        // person's input (a drag's step among it) happened.
        input = std::make_unique<InputActivity>(*common.display);
        if (input->isAvailable()) {
            windows.setInputWatch(
                [this](std::function<void()> handler) { return input->watch(std::move(handler)); });
        }
    }

    ~Services() { common.loop.discardPending(); }

    // sway's IPC tells nobody where its pointer is; the output whose workspace has the focus
    // is where a person works, with a window there or none (an empty workspace), and whatever
    // the focused window reaches over.
    std::optional<Point> activeOutputCentre() {
        if (auto centre = windows.focusedOutputCentre()) {
            return centre;
        }
        return common.focusCentre(windows, windows);
    }

    Options options;
    WaylandCommon common;
    SwayWindowList windows;
    std::unique_ptr<InputActivity> input;
    SwayKeyboardLayout keyboardLayout{common.loop, options.swaySocket};
    SwayHotkeys hotkeys{common.loop, options.swaySocket, &keyboardLayout};
    SwayWallpaper wallpaper{common.loop, options.swaySocket,
                            [this](const ScreenInfo& screen) { return common.outputName(screen); }};
};

SwayPlatform::SwayPlatform(Options options) {
    if (!sway::Connection::open(options.swaySocket)) {
        return;
    }
    auto services = std::make_unique<Services>(std::move(options));
    if (services->common.display) {
        services_ = std::move(services);
    }
}

SwayPlatform::~SwayPlatform() = default;

bool SwayPlatform::isAvailable() const {
    return services_ != nullptr;
}

std::vector<std::string> SwayPlatform::missing() const {
    return services_->common.display->missing();
}

UrlOpener& SwayPlatform::urlOpener() {
    return services_->common.urls;
}

std::string SwayPlatform::compositorVersion() {
    return versionOf(services_->options.swaySocket);
}

LayerPanelDrawing SwayPlatform::panelDrawing(const std::string& version) {
    int major = 0;
    int minor = 0;
    std::sscanf(version.c_str(), "%d.%d", &major, &minor);
    LayerPanelDrawing drawing;
    // sway 1.9 came with wlroots 0.17, whose software renderer was the first to show the part
    // of a buffer a viewport names; before it, the buffer is drawn from its corner.
    drawing.cropsPictures = major > 1 || (major == 1 && minor >= 9);
    return drawing;
}

Platform SwayPlatform::platform() {
    Services& s = *services_;
    return s.common.platform(s.windows, s.windows, s.wallpaper, s.hotkeys, s.keyboardLayout);
}

} // namespace lumenveil
