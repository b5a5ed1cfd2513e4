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
    std::erase_if(hidden_, [&](const Window& w) { return w.number == number; });
}

namespace {

// Moves the window numbered so from one list to the front of the other.
void moveBetween(std::vector<FakeWindowServer::Window>& from,
                 std::vector<FakeWindowServer::Window>& to, std::uint32_t number) {
    const auto it = std::find_if(from.begin(), from.end(), [&](const auto& w) {
        return w.number == number;
    });
    if (it != from.end()) {
        to.insert(to.begin(), *it);
        from.erase(it);
    }
}

} // namespace

void FakeWindowServer::hideWindow(std::uint32_t number) {
    moveBetween(windows_, hidden_, number);
}

void FakeWindowServer::showWindow(std::uint32_t number) {
    moveBetween(hidden_, windows_, number);
}

std::optional<std::vector<WindowRecord>> FakeWindowServer::onScreenWindows() {
    // Counted before the failure check, so failed reads count too.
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
    // The first window with the number wins, whereas moveWindow and removeWindow act on every
    // match.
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
    std::optional<std::vector<ExistingWindow>> existing;
    if (tellsExisting_) {
        existing.emplace();
        for (const auto* list : {&windows_, &hidden_}) {
            for (const auto& w : *list) {
                existing->push_back({w.number, w.pid});
            }
        }
    }
    if (auto change = news_->next(std::move(*windows), std::move(existing))) {
        changeHandlers_->call(*change);
    }
}

Registration FakeWindowServer::watchChanges(std::function<void(const WindowListChange&)> changed) {
    return pairedRegistration(watchers_->hold(), changeHandlers_->add(std::move(changed)));
}

} // namespace lumenveil
