/*
 * Keeps one handler registry per workspace event, and a test fires an event by hand with emit. The
 * frontmost application is a plain value, so changing it notifies nobody; set it before emitting,
 * so that handlers read the new one.
 */
#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Workspace.h"

#include <map>

namespace lumenveil {

class FakeWorkspace final : public Workspace {
public:
    std::optional<std::int32_t> frontmostApplicationPID() override { return frontmostPID; }
    Registration addObserver(WorkspaceEvent event, std::function<void()> handler) override {
        return observers_[event].add(std::move(handler));
    }

    // Delivers the event to its observers, as the platform does on the main loop.
    void emit(WorkspaceEvent event) { observers_[event].call(); }
    // Not const, because operator[] creates an empty registry for an event not seen before.
    std::size_t observerCount(WorkspaceEvent event) { return observers_[event].activeCount(); }
    std::size_t observerCount() {
        std::size_t total = 0;
        for (auto& [event, registry] : observers_) {
            total += registry.activeCount();
        }
        return total;
    }

    std::optional<std::int32_t> frontmostPID;

private:
    std::map<WorkspaceEvent, HandlerRegistry<std::function<void()>>> observers_;
};

} // namespace lumenveil
