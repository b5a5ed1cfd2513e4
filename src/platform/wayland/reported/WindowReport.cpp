#include "platform/wayland/reported/WindowReport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace lumenveil::reported {
namespace {

using Json = nlohmann::json;

std::string textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double numberAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return 0;
    }
    const double value = it->get<double>();
    return std::isfinite(value) ? value : 0;
}

bool flagAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<ReportedWindow> windowOf(const Json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    ReportedWindow window;
    window.id = textAt(object, "id");
    if (window.id.empty()) {
        return std::nullopt;
    }
    window.appId = textAt(object, "appId");
    window.caption = textAt(object, "caption");
    window.kind = textAt(object, "kind");
    const double pid = numberAt(object, "pid");
    window.pid = pid > 0 && pid <= std::numeric_limits<std::int32_t>::max()
                     ? static_cast<std::int32_t>(pid)
                     : 0;
    window.frame =
        Rect{numberAt(object, "x"), numberAt(object, "y"), std::max(numberAt(object, "width"), 0.0),
             std::max(numberAt(object, "height"), 0.0)};
    window.keepAbove = flagAt(object, "keepAbove");
    window.fullScreen = flagAt(object, "fullScreen");
    window.shown = flagAt(object, "shown");
    return window;
}

// {"x": N, "y": N, "width": N, "height": N} with a size; nothing otherwise.
std::optional<Rect> rectOf(const Json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    for (const char* key : {"x", "y", "width", "height"}) {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_number() || !std::isfinite(it->get<double>())) {
            return std::nullopt;
        }
    }
    const Rect rect{numberAt(object, "x"), numberAt(object, "y"), numberAt(object, "width"),
                    numberAt(object, "height")};
    if (rect.width <= 0 || rect.height <= 0) {
        return std::nullopt;
    }
    return rect;
}

// Where the program puts the window among its levels.
std::int64_t levelOf(const ReportedWindow& window) {
    if (window.kind == "desktop") {
        return windowlevel::desktop;
    }
    if (window.kind == "dock") {
        return windowlevel::dock;
    }
    if (window.kind == "normal" || window.kind == "dialog" || window.kind == "utility") {
        return window.keepAbove ? windowlevel::floating : windowlevel::normal;
    }
    // Notifications, on-screen displays, menus and tooltips pass over everything.
    return windowlevel::status;
}

} // namespace

std::optional<Report> parseReport(std::string_view json, ReportProblem* problem) {
    const auto text = Json::parse(json, nullptr, false);
    auto fail = [problem](ReportProblem why) {
        if (problem) {
            *problem = why;
        }
        return std::nullopt;
    };
    if (!text.is_object() || !text.contains("version")) {
        return fail(ReportProblem::notAReport);
    }
    if (!text["version"].is_number_integer() || text["version"].get<int>() != kReportVersion) {
        return fail(ReportProblem::otherVersion);
    }
    const auto windows = text.find("windows");
    if (windows == text.end() || !windows->is_array()) {
        return fail(ReportProblem::notAReport);
    }
    Report report;
    report.active = textAt(text, "active");
    report.space = textAt(text, "space");
    if (const auto output = text.find("pointerOutput"); output != text.end()) {
        report.pointerOutput = rectOf(*output);
    }
    for (const auto& entry : *windows) {
        if (auto window = windowOf(entry)) {
            report.windows.push_back(std::move(*window));
        }
    }
    if (problem) {
        *problem = ReportProblem::none;
    }
    return report;
}

std::uint32_t WindowNumbers::numberOf(const std::string& id) {
    constexpr std::size_t kRemembered = 4096;
    if (const auto it = numbers_.find(id); it != numbers_.end()) {
        return it->second;
    }
    if (numbers_.size() >= kRemembered) {
        numbers_.clear();
        ids_.clear();
    }
    if (next_ == 0) {
        next_ = 1;
    }
    ids_[next_] = id;
    return numbers_[id] = next_++;
}

std::string WindowNumbers::idOf(std::uint32_t number) const {
    const auto it = ids_.find(number);
    return it != ids_.end() ? it->second : std::string();
}

Windows windowsOf(const Report& report, Point origin, WindowNumbers& numbers) {
    Windows windows;
    std::unordered_set<std::int32_t> seen;
    // The report runs bottom to top; the list runs front to back.
    for (auto it = report.windows.rbegin(); it != report.windows.rend(); ++it) {
        const ReportedWindow& window = *it;
        const auto level = levelOf(window);
        const bool normal = level == windowlevel::normal || level == windowlevel::floating;
        if (normal && window.pid > 0 && !window.appId.empty() && seen.insert(window.pid).second) {
            windows.running.push_back({window.pid, window.appId, window.appId});
        }
        if (window.id == report.active && window.pid > 0) {
            windows.focusedPID = window.pid;
        }
        // Layer-shell surfaces (ours, a notifier's) are no windows.
        if (window.kind == "shell") {
            continue;
        }
        const std::uint32_t number = numbers.numberOf(window.id);
        windows.existing.push_back({number, window.pid});
        if (!window.shown) {
            continue;
        }
        WindowRecord record;
        record.windowID = number;
        record.pid = window.pid;
        record.bundleID = window.appId;
        record.ownerName = window.appId;
        record.windowName = window.caption;
        record.bounds = Rect{window.frame.x - origin.x, window.frame.y - origin.y,
                             window.frame.width, window.frame.height};
        record.layer = level;
        record.fullScreen = window.fullScreen;
        windows.onScreen.push_back(std::move(record));
    }
    // The order above is the report's, and "running" wants the server's order.
    std::reverse(windows.running.begin(), windows.running.end());
    return windows;
}

} // namespace lumenveil::reported
