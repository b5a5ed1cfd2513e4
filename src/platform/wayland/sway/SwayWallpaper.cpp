#include "platform/wayland/sway/SwayWallpaper.h"

#include "platform/linux/ConfigWords.h"
#include "platform/wayland/sway/SwayConnection.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace lumenveil {
namespace sway {

constexpr Seconds kConfigurationLifetime = 2.0;

namespace {

std::optional<WallpaperOptions> optionsFor(const std::string& mode) {
    WallpaperOptions o;
    if (mode == "stretch") {
        o.scaling = 1;
    } else if (mode == "fill") {
        o.scaling = 3;
        o.allowClipping = true;
    } else if (mode == "fit") {
        o.scaling = 3;
        o.allowClipping = false;
    } else if (mode == "center") {
        o.scaling = 2;
    } else if (mode == "tile") {
        o.scaling = 2;
        o.tiled = true;
    } else {
        return std::nullopt;
    }
    return o;
}

} // namespace

std::optional<Background> backgroundFor(std::string_view configuration, const std::string& output,
                                        const std::string& home) {
    std::optional<Background> forAll;
    std::optional<Background> forOutput;
    std::istringstream lines{std::string(configuration)};
    for (std::string line; std::getline(lines, line);) {
        const auto w = splitWords(line, kSwayWords);
        if (w.size() < 5 || w[0] != "output" || (w[2] != "bg" && w[2] != "background")) {
            continue;
        }
        const bool all = w[1] == "*";
        if (!all && w[1] != output) {
            continue;
        }
        const auto options = optionsFor(w[4]);
        if (!options) {
            continue;
        }
        Background background{w[3], *options};
        if (background.path.rfind("~/", 0) == 0 && !home.empty()) {
            background.path = home + background.path.substr(1);
        }
        if (w.size() >= 6 && w[5].size() == 7 && w[5][0] == '#') {
            const auto rgb = std::strtoul(w[5].c_str() + 1, nullptr, 16);
            background.options.fillColor =
                Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                      (rgb & 0xFF) / 255.0, 1.0};
        }
        (all ? forAll : forOutput) = std::move(background);
    }
    return forOutput ? forOutput : forAll;
}

} // namespace sway

SwayWallpaper::SwayWallpaper(MainLoop& loop, std::string socketPath,
                             std::function<std::string(const ScreenInfo&)> outputName)
    : loop_(loop)
    , socketPath_(std::move(socketPath))
    , outputName_(std::move(outputName)) {}

std::optional<sway::Background> SwayWallpaper::background(const ScreenInfo& screen) {
    if (loop_.uptime() - readAt_ > sway::kConfigurationLifetime) {
        readAt_ = loop_.uptime();
        auto connection = sway::Connection::open(socketPath_);
        const auto reply =
            connection ? connection->request(sway::Request::getConfig) : std::nullopt;
        const auto answer =
            reply ? nlohmann::json::parse(*reply, nullptr, false) : nlohmann::json();
        configuration_ = answer.is_object() ? answer.value("config", std::string()) : "";
    }
    const char* home = std::getenv("HOME");
    return sway::backgroundFor(configuration_, outputName_ ? outputName_(screen) : "",
                               home ? home : "");
}

std::optional<std::string> SwayWallpaper::desktopImagePath(const ScreenInfo& screen) {
    const auto found = background(screen);
    return found ? std::optional<std::string>(found->path) : std::nullopt;
}

std::optional<WallpaperOptions> SwayWallpaper::desktopImageOptions(const ScreenInfo& screen) {
    const auto found = background(screen);
    return found ? std::optional<WallpaperOptions>(found->options) : std::nullopt;
}

} // namespace lumenveil
