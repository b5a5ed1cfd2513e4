/*
 * Turns the stored comma-separated exclusion text into a list and back, and picks the running
 * applications to offer. Both edits parse the text with excludedIDs and write it again with join,
 * so an edit also tidies spaces and empty pieces.
 */
#include "settings/GeneralRules.h"

#include "platform/WindowServer.h"

#include <algorithm>
#include <set>

namespace lumenveil {
namespace {

std::string join(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) {
        text += (text.empty() ? "" : ",") + id;
    }
    return text;
}

} // namespace

std::vector<std::string> excludedIDs(std::string_view stored) {
    std::vector<std::string> ids;
    std::size_t start = 0;
    // The end itself is a valid start: after "a," the last piece is empty and is dropped.
    while (start <= stored.size()) {
        const auto comma = stored.find(',', start);
        std::string_view piece = stored.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto first = piece.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            piece = piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
            ids.emplace_back(piece);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return ids;
}

std::string withExcluded(std::string_view stored, const std::string& id) {
    auto ids = excludedIDs(stored);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
        return std::string(stored);
    }
    ids.push_back(id);
    return join(ids);
}

// Removing a from "a, b,a" leaves "b".
std::string withoutExcluded(std::string_view stored, const std::string& id) {
    auto ids = excludedIDs(stored);
    std::erase(ids, id);
    return join(ids);
}

std::vector<RunningApp> runningApps(const std::vector<RunningApplication>& running,
                                    std::int32_t ownPID) {
    std::vector<RunningApplication> apps;
    std::set<std::string> seen;
    for (const auto& app : running) {
        // The order of the tests matters: this program's own process is skipped before its id is
        // recorded as seen. Of several processes with one id, the first is kept.
        if (app.pid == ownPID || app.id.empty() || !seen.insert(app.id).second) {
            continue;
        }
        apps.push_back(app);
    }
    std::stable_sort(
        apps.begin(), apps.end(),
        [](const RunningApplication& a, const RunningApplication& b) { return a.name < b.name; });
    std::vector<RunningApp> offered;
    for (const auto& app : apps) {
        // The id replaces a missing name only after sorting, so nameless apps come first.
        offered.push_back({app.id, app.name.empty() ? app.id : app.name});
    }
    return offered;
}

} // namespace lumenveil
