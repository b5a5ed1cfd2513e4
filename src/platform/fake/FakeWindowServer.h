#pragma once

#include "base/Geometry.h"
#include "platform/HandlerRegistry.h"
#include "platform/SharedInterest.h"
#include "platform/WindowListNews.h"
#include "platform/WindowServer.h"

#include <map>
#include <memory>

namespace lumenveil {

// A scripted window list. Tests describe windows (setWindows), or make the query fail.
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
        bool fullScreen = false;
    };

    void setWindows(const std::vector<Window>& windows) { windows_ = windows; }
    // The query fails until told otherwise.
    void setUnreadable(bool unreadable) { unreadable_ = unreadable; }
    void setApplicationID(std::int32_t pid, std::string id) {
        applicationIDs_[pid] = std::move(id);
    }
    // Moves one window, keeping its place in the list.
    void moveWindow(std::uint32_t number, Rect bounds);
    // Closes the window, shown or hidden.
    void removeWindow(std::uint32_t number);
    // Windows that exist but do not show (minimised, on another workspace): never in the list.
    void setHiddenWindows(const std::vector<Window>& windows) { hidden_ = windows; }
    // Hides a shown window, or shows a hidden one again in front.
    void hideWindow(std::uint32_t number);
    void showWindow(std::uint32_t number);
    // Whether each change tells which windows exist, hidden ones too; off, a platform that
    // cannot tell hiding from closing.
    void setTellsExisting(bool tells) { tellsExisting_ = tells; }
    // What a platform does after reading a change of the list: hands it to the watchers.
    void announceChange();
    // Whether the server says it tells every change (the tracker then stops polling); off, it
    // is a platform that cannot tell.
    void setTellsChanges(bool tells) { tellsChanges_ = tells; }

    std::optional<std::vector<WindowRecord>> onScreenWindows() override;
    std::optional<WindowRecord> window(std::uint32_t windowID) override;
    std::vector<RunningApplication> runningApplications() override { return running; }
    Registration askRunningApplications(RunningAnswer answer) override;
    Registration watchChanges(std::function<void(const WindowListChange&)> changed) override;
    bool tellsChanges() const override { return tellsChanges_; }
    bool watched() const { return watchers_->held(); }

    // What runningApplications answers: apps on other workspaces or minimised included.
    std::vector<RunningApplication> running;
    // A server that answers those asked later (a compositor's script that must run first):
    // when told to, with `running` as it is then.
    bool answersLater = false;
    void answerAsked();
    int listReads = 0;
    int windowReads = 0;

private:
    WindowRecord recordFor(const Window& window) const;

    // Shared, so that a scripted server can be copied for a benchmark.
    std::shared_ptr<SharedInterest> watchers_ = std::make_shared<SharedInterest>();
    using ChangeHandlers = HandlerRegistry<std::function<void(const WindowListChange&)>>;
    std::shared_ptr<ChangeHandlers> changeHandlers_ = std::make_shared<ChangeHandlers>();
    std::shared_ptr<WindowListNews> news_ = std::make_shared<WindowListNews>();
    bool tellsChanges_ = false;
    HandlerRegistry<RunningAnswer> asked_;
    std::vector<Window> windows_;
    std::vector<Window> hidden_;
    bool tellsExisting_ = false;
    bool unreadable_ = false;
    std::map<std::int32_t, std::string> applicationIDs_;
};

} // namespace lumenveil
