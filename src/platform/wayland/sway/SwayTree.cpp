#include "platform/wayland/sway/SwayTree.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace lumenveil::sway {
namespace {

using Json = nlohmann::json;

double numberAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Rect rectAt(const Json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || !it->is_object()) {
        return Rect{};
    }
    return Rect{numberAt(*it, "x"), numberAt(*it, "y"), numberAt(*it, "width"),
                numberAt(*it, "height")};
}

const Json& childrenAt(const Json& node, const char* key) {
    static const Json none = Json::array();
    const auto it = node.find(key);
    return it != node.end() && it->is_array() ? *it : none;
}

// A container's children, the most recently focused first: sway lists their ids in that order
// under "focus". Children it does not list keep their place after those it does.
std::vector<const Json*> byRecentFocus(const Json& node, const char* key) {
    const Json& children = childrenAt(node, key);
    std::vector<const Json*> ordered;
    ordered.reserve(children.size());
    for (const auto& child : children) {
        ordered.push_back(&child);
    }
    const Json& focus = childrenAt(node, "focus");
    auto rank = [&](const Json* child) {
        const auto id = child->find("id");
        if (id != child->end()) {
            for (std::size_t i = 0; i < focus.size(); ++i) {
                if (focus[i] == *id) {
                    return i;
                }
            }
        }
        return focus.size();
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Json* a, const Json* b) { return rank(a) < rank(b); });
    return ordered;
}

// A view: a container that shows a client's surface (it has a process).
bool isView(const Json& node) {
    const auto pid = node.find("pid");
    return pid != node.end() && pid->is_number_integer() && pid->get<std::int64_t>() > 0;
}

// Wayland clients name themselves by app id; XWayland ones by their X class.
std::string applicationIDOf(const Json& view) {
    std::string id = textAt(view, "app_id");
    if (id.empty()) {
        if (const auto properties = view.find("window_properties");
            properties != view.end() && properties->is_object()) {
            id = textAt(*properties, "class");
        }
    }
    return id;
}

bool flagAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<WindowRecord> recordOf(const Json& view, Point origin) {
    const auto id = view.find("id");
    if (id == view.end() || !id->is_number_integer()) {
        return std::nullopt;
    }
    const auto number = id->get<std::int64_t>();
    const auto pid = view.at("pid").get<std::int64_t>();
    if (number <= 0 || number > std::numeric_limits<std::uint32_t>::max() ||
        pid > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    WindowRecord record;
    record.windowID = static_cast<std::uint32_t>(number);
    record.pid = static_cast<std::int32_t>(pid);
    record.bundleID = applicationIDOf(view);
    record.ownerName = record.bundleID;
    record.windowName = textAt(view, "name");
    // The rectangle holds the border; the title bar lies above it, as tall as the decoration.
    const Rect rect = rectAt(view, "rect");
    const double title = std::max(rectAt(view, "deco_rect").height, 0.0);
    record.bounds =
        Rect{rect.x - origin.x, rect.y - title - origin.y, rect.width, rect.height + title};
    return record;
}

struct Walk {
    Point origin;
    Windows windows;
    std::unordered_set<std::int32_t> seenProcesses;
    std::optional<WindowRecord> focused;
    bool inFloating = false;
    // Under a container shown full screen (the view itself or a split holding it), and under a
    // floating one shown on every workspace (sway keeps that flag on tiled ones too, where it
    // does nothing).
    bool inFullScreen = false;
    bool inSticky = false;
    // Where the output being walked stands in the tree's own order, which is sway's drawing
    // order (not the order of focus the walk follows).
    std::size_t outputRank = 0;
    // Floating windows with their output's rank, bottom to top on each; tiled ones.
    std::vector<std::pair<std::size_t, Stacked>> floatingStack;
    std::vector<Stacked> tiledStack;

    // Topmost first.
    std::vector<Stacked> stacking() const {
        auto floating = floatingStack;
        std::stable_sort(floating.begin(), floating.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Stacked> stacked;
        stacked.reserve(floating.size() + tiledStack.size());
        for (auto it = floating.rbegin(); it != floating.rend(); ++it) {
            stacked.push_back(it->second);
        }
        stacked.insert(stacked.end(), tiledStack.begin(), tiledStack.end());
        return stacked;
    }

    void take(const Json& view, std::vector<WindowRecord>& into) {
        auto record = recordOf(view, origin);
        if (!record) {
            return;
        }
        record->fullScreen = inFullScreen;
        record->sticky = inSticky;
        windows.existing.push_back({record->windowID, record->pid});
        if (!record->bundleID.empty() && seenProcesses.insert(record->pid).second) {
            windows.running.push_back({record->pid, record->bundleID, record->ownerName});
        }
        const auto visible = view.find("visible");
        if (visible == view.end() || !visible->is_boolean() || !visible->get<bool>()) {
            return;
        }
        const Stacked stacked{record->windowID, record->bounds};
        if (inFloating) {
            floatingStack.push_back({outputRank, stacked});
        } else {
            tiledStack.push_back(stacked);
        }
        const auto focusedFlag = view.find("focused");
        if (focusedFlag != view.end() && focusedFlag->is_boolean() && focusedFlag->get<bool>()) {
            focused = *record;
            windows.focusedFloats = inFloating;
            return;
        }
        into.push_back(std::move(*record));
    }

    // The views under a container, the most recently focused first: tiled windows never
    // overlap, so the order that counts is which one was worked in last.
    void views(const Json& node, std::vector<WindowRecord>& into, int depth) {
        // Deeper than any layout: a tree that is not sway's.
        if (depth > 64) {
            return;
        }
        const bool fullScreenAbove = inFullScreen;
        const bool stickyAbove = inSticky;
        // 1: full screen on its output, 2: across every output.
        inFullScreen = inFullScreen || numberAt(node, "fullscreen_mode") > 0;
        inSticky = inSticky || (inFloating && flagAt(node, "sticky"));
        if (isView(node)) {
            take(node, into);
        }
        for (const Json* child : byRecentFocus(node, "nodes")) {
            views(*child, into, depth + 1);
        }
        inFullScreen = fullScreenAbove;
        inSticky = stickyAbove;
    }

    void workspace(const Json& node) {
        std::vector<WindowRecord> tiled;
        std::vector<WindowRecord> floating;
        for (const Json* child : byRecentFocus(node, "nodes")) {
            views(*child, tiled, 1);
        }
        // Floating ones bottom to top, as sway stacks them.
        inFloating = true;
        for (const auto& child : childrenAt(node, "floating_nodes")) {
            views(child, floating, 1);
        }
        inFloating = false;
        // The last floating container is the topmost.
        windows.onScreen.insert(windows.onScreen.end(), floating.rbegin(), floating.rend());
        windows.onScreen.insert(windows.onScreen.end(), tiled.begin(), tiled.end());
    }

    void node(const Json& n, int depth) {
        if (depth > 64 || !n.is_object()) {
            return;
        }
        if (textAt(n, "type") == "workspace") {
            workspace(n);
            return;
        }
        // Outputs and their workspaces in the order they were last focused, so that after the
        // focused window come those worked in most recently, whichever display shows them.
        const Json& children = childrenAt(n, "nodes");
        const bool root = textAt(n, "type") == "root";
        for (const Json* child : byRecentFocus(n, "nodes")) {
            for (std::size_t i = 0; root && i < children.size(); ++i) {
                if (&children[i] == child) {
                    outputRank = i;
                }
            }
            node(*child, depth + 1);
        }
    }
};

// The root lists its outputs the most recently focused first; sway's own output for the
// scratchpad is never one a person works on.
std::optional<Rect> focusedOutputOf(const Json& root) {
    for (const auto& id : childrenAt(root, "focus")) {
        for (const auto& output : childrenAt(root, "nodes")) {
            if (output.is_object() && output.value("id", Json()) == id) {
                if (textAt(output, "type") == "output" && textAt(output, "name") != "__i3") {
                    return rectAt(output, "rect");
                }
                break;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Windows> readTree(std::string_view json, Point origin) {
    const Json tree = Json::parse(json.begin(), json.end(), nullptr, false);
    if (!tree.is_object() || textAt(tree, "type") != "root") {
        return std::nullopt;
    }
    Walk walk{origin, {}, {}, {}, false, false, false, 0, {}, {}};
    walk.node(tree, 0);
    walk.windows.stacking = walk.stacking();
    walk.windows.focusedOutput = focusedOutputOf(tree);
    if (walk.focused) {
        walk.windows.focusedPID = walk.focused->pid;
        walk.windows.onScreen.insert(walk.windows.onScreen.begin(), std::move(*walk.focused));
    }
    return std::move(walk.windows);
}

} // namespace lumenveil::sway
