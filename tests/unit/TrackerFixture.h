#pragma once

#include "app/ServiceSets.h"
#include "platform/fake/FakePlatform.h"
#include "tracking/WindowTracker.h"

#include <gtest/gtest.h>

namespace lumenveil::testing {

// A tracker on the fake platform that records what it delivers.
class TrackerFixture : public ::testing::Test {
protected:
    using Window = FakeWindowServer::Window;

    TrackerFixture() {
        fake.workspace.frontmostPID = 100;
        fake.windowServer.setWindows(
            {Window{1, 100, {100, 100, 400, 300}, 0, 1.0, "Editor", "Notes"},
             Window{2, 200, {600, 200, 500, 400}, 0, 1.0, "Terminal", "sh"}});
        tracker = WindowTracker::create(
            trackingServices(fake.platform()),
            WindowTracker::Callbacks{[this](const WindowTracker::Report& report) {
                                         deliveries.push_back(report.windows);
                                         lastFrontmost = report.frontmostPID;
                                     },
                                     [this](const WindowTracker::Report&) { ++dragRefreshes; },
                                     [this] { return dragTarget(); }});
    }

    // Starts tracking and forgets the delivery that starting always makes.
    void startTracking() {
        tracker->start();
        fake.mainLoop.runUntilIdle();
        deliveries.clear();
    }

    // The window whose drag the tracker may follow; none unless a test says.
    virtual std::optional<WindowTracker::DragTarget> dragTarget() { return std::nullopt; }

    FakePlatform fake;
    std::shared_ptr<WindowTracker> tracker;
    std::vector<std::vector<WindowRecord>> deliveries;
    std::optional<std::int32_t> lastFrontmost;
    int dragRefreshes = 0;
};

} // namespace lumenveil::testing
