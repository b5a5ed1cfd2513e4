#include "platform/fake/FakeWindowServer.h"

#include <algorithm>
#include <utility>

namespace lumenveil {

WindowRecord FakeWindowServer::recordFor(const Window& window) const {
    WindowRecord record;
    record.windowID = window.number;
    record.pid = window.pid;
    if (const auto it = applicationIDs_.find(window.pid); it != applicationIDs_.end()) {
        record.bundleID = it->second;
    }
    record.ownerName = window.ownerName;
    record.windowName = window.name;
    record.bounds = window.bounds;
    record.layer = window.layer;
    record.alpha = window.alpha;
    record.fullScreen = window.fullScreen;
    return record;
}

void FakeWindowServer::moveWindow(std::uint32_t number, Rect bounds) {
    for (auto& window : windows_) {
        if (window.number == number) {
            window.bounds = bounds;
        }
    }
}

void FakeWindowServer::removeWindow(std::uint32_t number) {
    std::erase_if(windows_, [&](const Window& w) { return w.number == number; });
}

std::optional<std::vector<WindowRecord>> FakeWindowServer::onScreenWindows() {
    ++listReads;
    if (unreadable_) {
        return std::nullopt;
    }
    std::vector<WindowRecord> records;
    records.reserve(windows_.size());
    for (const auto& window : windows_) {
        records.push_back(recordFor(window));
    }
    return records;
}

std::optional<WindowRecord> FakeWindowServer::window(std::uint32_t windowID) {
    ++windowReads;
    if (unreadable_) {
        return std::nullopt;
    }
    for (const auto& window : windows_) {
        if (window.number == windowID) {
            return recordFor(window);
        }
    }
    return std::nullopt;
}

Registration FakeWindowServer::askRunningApplications(RunningAnswer answer) {
    if (!answersLater) {
        return WindowServer::askRunningApplications(std::move(answer));
    }
    return asked_.add(std::move(answer));
}

void FakeWindowServer::answerAsked() {
    auto asked = std::exchange(asked_, {});
    asked.call(running);
}

void FakeWindowServer::announceChange() {
    // As a platform does: the list read once, and the watchers told only when it changed.
    const int reads = listReads;
    auto windows = onScreenWindows();
    listReads = reads;
    if (!windows) {
        return;
    }
    if (auto change = news_->next(std::move(*windows))) {
        changeHandlers_->call(*change);
    }
}

Registration FakeWindowServer::watchChanges(std::function<void(const WindowListChange&)> changed) {
    return pairedRegistration(watchers_->hold(), changeHandlers_->add(std::move(changed)));
}

} // namespace lumenveil
