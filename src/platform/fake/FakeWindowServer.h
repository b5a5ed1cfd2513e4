#pragma once

#include "base/Geometry.h"
#include "platform/SharedInterest.h"
#include "platform/WindowServer.h"

#include <map>
#include <memory>

namespace lumenveil {

// A scripted window list. Tests either describe windows (setWindows) or hand over raw entries of
// any shape (setRawList) to exercise the reader's type checks.
class FakeWindowServer final : public WindowServer {
public:
    struct Window {
        std::uint32_t number = 0;
        std::int32_t pid = 0;
        Rect bounds;
        std::int64_t layer = 0;
        double alpha = 1.0;
        std::string ownerName;
        std::string name;
    };

    static LooseValue entryFor(const Window& window);

    void setWindows(const std::vector<Window>& windows);
    void setRawList(std::optional<std::vector<LooseValue>> list) { list_ = std::move(list); }
    void setApplicationID(std::int32_t pid, std::string id) {
        applicationIDs_[pid] = std::move(id);
    }
    // Moves one window, keeping its place in the list.
    void moveWindow(std::uint32_t number, Rect bounds);
    void removeWindow(std::uint32_t number);

    std::optional<std::vector<LooseValue>> copyOnScreenWindows() override;
    std::optional<std::vector<LooseValue>> copyWindow(std::uint32_t windowID) override;
    std::optional<std::string> applicationID(std::int32_t pid) override;
    std::vector<RunningApplication> runningApplications() override { return running; }
    Registration watchChanges() override { return watchers_->hold(); }
    bool watched() const { return watchers_->held(); }

    // What runningApplications answers: apps on other workspaces or minimised included.
    std::vector<RunningApplication> running;
    int listReads = 0;
    int windowReads = 0;

private:
    // Shared, so that a scripted server can be copied for a benchmark.
    std::shared_ptr<SharedInterest> watchers_ = std::make_shared<SharedInterest>();
    std::vector<Window> windows_;
    std::optional<std::vector<LooseValue>> list_ = std::vector<LooseValue>{};
    std::map<std::int32_t, std::string> applicationIDs_;
};

} // namespace lumenveil
