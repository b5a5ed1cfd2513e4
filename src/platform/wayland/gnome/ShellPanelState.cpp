#include "platform/wayland/gnome/ShellPanelState.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace lumenveil {
namespace {

using Json = nlohmann::json;

Json rectJson(const Rect& r) {
    return Json::array({r.x, r.y, r.width, r.height});
}

Json panelJson(const ShellPanelState& state) {
    Json panel = {{"id", state.id},           {"kind", state.kind},
                  {"shown", state.shown},     {"frame", rectJson(state.frame)},
                  {"rects", Json::array()},   {"color", nullptr},
                  {"picture", state.picture}, {"blur", state.blur}};
    for (const Rect& rect : state.rects) {
        panel["rects"].push_back(rectJson(rect));
    }
    if (state.color) {
        const Color& c = *state.color;
        panel["color"] = Json::array({c.red, c.green, c.blue, c.alpha});
    }
    for (const auto& [windows, rects] : state.onFocus) {
        Json entry = {{"windows", windows}, {"rects", Json::array()}};
        for (const Rect& rect : rects) {
            entry["rects"].push_back(rectJson(rect));
        }
        panel["onFocus"].push_back(std::move(entry));
    }
    if (!state.above.empty()) {
        panel["above"] = state.above;
    }
    if (state.alpha) {
        panel["alpha"] = std::clamp(*state.alpha, 0.0, 1.0);
    }
    if (state.fade) {
        panel["fade"] = {{"to", std::clamp(state.fade->to, 0.0, 1.0)},
                         {"ms", std::max(state.fade->milliseconds, 0.0)}};
    }
    return panel;
}

} // namespace

std::vector<Rect> stageRects(const Region& visible, double scale) {
    const double s = scale > 0 ? scale : 1;
    std::vector<Rect> rects;
    for (const PixelBox& box : visible.boxes()) {
        rects.push_back(Rect{box.x1 / s, box.y1 / s, (box.x2 - box.x1) / s, (box.y2 - box.y1) / s});
    }
    return rects;
}

std::string shellChanges(const std::vector<ShellPanelState>& panels,
                         const std::vector<std::uint32_t>& removed) {
    Json changes = {{"panels", Json::array()}, {"removed", removed}};
    for (const ShellPanelState& state : panels) {
        changes["panels"].push_back(panelJson(state));
    }
    return changes.dump();
}

} // namespace lumenveil
