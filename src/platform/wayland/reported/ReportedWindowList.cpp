#include "platform/wayland/reported/ReportedWindowList.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace lumenveil {

ReportedWindowList::ReportedWindowList(std::function<void(bool on)> setReporting,
                                       std::function<Point()> origin)
    : setReporting_(std::move(setReporting))
    , origin_(std::move(origin))
    , watchers_([this](bool held) {
        if (setReporting_) {
            setReporting_(held);
        }
    }) {}

ReportedWindowList::~ReportedWindowList() = default;

bool ReportedWindowList::take(std::string_view json) {
    reported::ReportProblem problem = reported::ReportProblem::none;
    const auto report = reported::parseReport(json, &problem);
    if (!report) {
        if (problem == reported::ReportProblem::otherVersion && !warnedVersion_) {
            warnedVersion_ = true;
            std::fprintf(stderr,
                         "lumenveil: KWin runs a window script of another Lumenveil version; "
                         "quit every Lumenveil and start this one again\n");
        }
        return false;
    }
    ++reports_;
    auto windows = reported::windowsOf(*report, origin_ ? origin_() : Point{}, numbers_);
    const auto before = current_;
    current_ = std::move(windows);
    const auto pidsOf = [](const std::vector<RunningApplication>& running) {
        std::set<std::int32_t> pids;
        for (const auto& application : running) {
            pids.insert(application.pid);
        }
        return pids;
    };
    if (before) {
        const auto pidsBefore = pidsOf(before->running);
        const auto pidsNow = pidsOf(current_->running);
        const bool gone = std::any_of(pidsBefore.begin(), pidsBefore.end(),
                                      [&](std::int32_t pid) { return !pidsNow.contains(pid); });
        if (gone) {
            observers_[WorkspaceEvent::didTerminateApplication].call();
        }
        if (report->space != space_) {
            observers_[WorkspaceEvent::activeSpaceDidChange].call();
        }
    }
    space_ = report->space;
    active_ = report->active;
    pointerOutput_ = report->pointerOutput;
    activeFrame_.reset();
    for (const auto& window : report->windows) {
        if (!active_.empty() && window.id == active_ && window.shown) {
            activeFrame_ = window.frame;
        }
    }
    if (!before || before->focusedPID != current_->focusedPID) {
        observers_[WorkspaceEvent::didActivateApplication].call();
    }
    if (auto change = news_.next(current_->onScreen, current_->existing)) {
        changeHandlers_.call(*change);
    }
    fetching_ = false;
    answerAsked();
    return true;
}

void ReportedWindowList::noReport() {
    fetching_ = false;
    answerAsked();
}

void ReportedWindowList::answerAsked() {
    // Those asked again from an answer wait for the next report.
    auto asked = std::exchange(asked_, {});
    asked.call(current_ ? current_->running : std::vector<RunningApplication>{});
}

void ReportedWindowList::forget() {
    current_.reset();
    news_.forget();
    pointerOutput_.reset();
    activeFrame_.reset();
}

std::optional<Point> ReportedWindowList::pointerCentre() const {
    const auto& area = pointerOutput_ ? pointerOutput_ : activeFrame_;
    if (!area) {
        return std::nullopt;
    }
    return Point{area->x + area->width / 2, area->y + area->height / 2};
}

std::optional<std::vector<WindowRecord>> ReportedWindowList::onScreenWindows() {
    if (!current_) {
        return std::nullopt;
    }
    return current_->onScreen;
}

std::optional<WindowRecord> ReportedWindowList::window(std::uint32_t windowID) {
    if (current_) {
        for (const auto& record : current_->onScreen) {
            if (record.windowID == windowID) {
                return record;
            }
        }
    }
    return std::nullopt;
}

std::vector<Rect> ReportedWindowList::framesAbove(std::uint32_t windowID) const {
    if (!current_) {
        return {};
    }
    std::vector<Rect> frames;
    for (const auto& record : current_->onScreen) {
        if (record.windowID == windowID) {
            return frames;
        }
        frames.push_back(record.bounds);
    }
    return {};
}

std::vector<RunningApplication> ReportedWindowList::runningApplications() {
    return current_ ? current_->running : std::vector<RunningApplication>{};
}

Registration ReportedWindowList::askRunningApplications(RunningAnswer answer) {
    // While somebody watches, the last report is current; until the first, the next is due.
    if (watchers_.held() && current_) {
        answer(current_->running);
        return Registration();
    }
    Registration registration = asked_.add(std::move(answer));
    if (!watchers_.held() && !fetching_) {
        if (!fetch_) {
            noReport();
        } else {
            fetching_ = true;
            fetch_();
        }
    }
    return registration;
}

Registration
ReportedWindowList::watchChanges(std::function<void(const WindowListChange&)> changed) {
    return pairedRegistration(watchers_.hold(), changeHandlers_.add(std::move(changed)));
}

std::optional<std::int32_t> ReportedWindowList::frontmostApplicationPID() {
    return current_ ? current_->focusedPID : std::nullopt;
}

Registration ReportedWindowList::addObserver(WorkspaceEvent event, std::function<void()> handler) {
    return observers_[event].add(std::move(handler));
}

} // namespace lumenveil
