#include "platform/fake/FakeWindowServer.h"

#include <algorithm>

namespace lumenveil {

LooseValue FakeWindowServer::entryFor(const Window& window) {
    LooseDictionary bounds;
    bounds.set(std::string(windowinfo::boundsX), window.bounds.x)
        .set(std::string(windowinfo::boundsY), window.bounds.y)
        .set(std::string(windowinfo::boundsWidth), window.bounds.width)
        .set(std::string(windowinfo::boundsHeight), window.bounds.height);
    LooseDictionary entry;
    entry.set(std::string(windowinfo::number), std::int64_t{window.number})
        .set(std::string(windowinfo::ownerPID), std::int64_t{window.pid})
        .set(std::string(windowinfo::layer), window.layer)
        .set(std::string(windowinfo::alpha), window.alpha)
        .set(std::string(windowinfo::bounds), std::move(bounds))
        .set(std::string(windowinfo::ownerName), window.ownerName)
        .set(std::string(windowinfo::name), window.name);
    return entry;
}

void FakeWindowServer::setWindows(const std::vector<Window>& windows) {
    windows_ = windows;
    std::vector<LooseValue> list;
    for (const auto& window : windows_) {
        list.push_back(entryFor(window));
    }
    list_ = std::move(list);
}

void FakeWindowServer::moveWindow(std::uint32_t number, Rect bounds) {
    for (auto& window : windows_) {
        if (window.number == number) {
            window.bounds = bounds;
        }
    }
    setWindows(windows_);
}

void FakeWindowServer::removeWindow(std::uint32_t number) {
    std::erase_if(windows_, [&](const Window& w) { return w.number == number; });
    setWindows(windows_);
}

std::optional<std::vector<LooseValue>> FakeWindowServer::copyOnScreenWindows() {
    ++listReads;
    return list_;
}

std::optional<std::vector<LooseValue>> FakeWindowServer::copyWindow(std::uint32_t windowID) {
    ++windowReads;
    if (!list_) {
        return std::nullopt;
    }
    std::vector<LooseValue> result;
    for (const auto& entry : *list_) {
        const auto* dictionary = entry.dictionary();
        const auto* number = dictionary ? dictionary->find(windowinfo::number) : nullptr;
        if (number && number->isNumber() && number->number() == windowID) {
            result.push_back(entry);
        }
    }
    return result;
}

std::optional<std::string> FakeWindowServer::applicationID(std::int32_t pid) {
    const auto it = applicationIDs_.find(pid);
    if (it == applicationIDs_.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace lumenveil
