#include "platform/wayland/sway/SwayWindowList.h"

#include <nlohmann/json.hpp>

namespace lumenveil {
namespace {

// How often a floating focused window is looked at while still, and while it moves.
constexpr Seconds kStillLook = 0.1;
constexpr Seconds kMovingLook = 1.0 / 60.0;
// How long after its last move a window counts as still again.
constexpr Seconds kSettle = 0.3;
// After input, at most two looks a frame: a pointer sends a hundred moves a second or more,
// and a look a frame would wait most of one for the step that comes just after it.
constexpr Seconds kInputLook = 1.0 / 120.0;

} // namespace

SwayWindowList::SwayWindowList(MainLoop& loop, std::string socketPath,
                               std::function<Point()> origin)
    : loop_(loop)
    , socketPath_(std::move(socketPath))
    , origin_(std::move(origin))
    , watchers_([this](bool held) { setListening(held); }) {}

SwayWindowList::~SwayWindowList() = default;

std::optional<sway::Windows> SwayWindowList::readTree() {
    // Until the events come again, a tree read would go stale unseen.
    if (closed_) {
        return std::nullopt;
    }
    if (current_) {
        return current_;
    }
    if (!requests_ || !requests_->isOpen()) {
        requests_ = sway::Connection::open(socketPath_);
    }
    const auto reply = requests_ ? requests_->request(sway::Request::getTree) : std::nullopt;
    auto windows = reply ? sway::readTree(*reply, origin_ ? origin_() : Point{}) : std::nullopt;
    if (windows) {
        focusedPID_ = windows->focusedPID;
        focusKnown_ = true;
        stacking_ = windows->stacking;
    }
    return windows;
}

std::vector<Rect> SwayWindowList::framesAbove(std::uint32_t windowID) const {
    std::vector<Rect> frames;
    for (const auto& window : stacking_) {
        if (window.windowID == windowID) {
            return frames;
        }
        frames.push_back(window.bounds);
    }
    return {};
}

std::optional<std::vector<WindowRecord>> SwayWindowList::onScreenWindows() {
    auto windows = readTree();
    if (!windows) {
        return std::nullopt;
    }
    followFloating(*windows);
    return std::move(windows->onScreen);
}

std::optional<Point> SwayWindowList::focusedOutputCentre() {
    const auto windows = readTree();
    if (!windows || !windows->focusedOutput) {
        return std::nullopt;
    }
    const Rect& output = *windows->focusedOutput;
    return Point{output.x + output.width / 2, output.y + output.height / 2};
}

std::optional<WindowRecord> SwayWindowList::window(std::uint32_t windowID) {
    const auto windows = readTree();
    if (windows) {
        for (const auto& record : windows->onScreen) {
            if (record.windowID == windowID) {
                return record;
            }
        }
    }
    return std::nullopt;
}

std::vector<RunningApplication> SwayWindowList::runningApplications() {
    auto windows = readTree();
    return windows ? std::move(windows->running) : std::vector<RunningApplication>{};
}

Registration SwayWindowList::watchChanges(std::function<void(const WindowListChange&)> changed) {
    return pairedRegistration(watchers_.hold(), changeHandlers_.add(std::move(changed)));
}

std::optional<std::int32_t> SwayWindowList::frontmostApplicationPID() {
    if (!focusKnown_) {
        readTree();
    }
    return focusedPID_;
}

Registration SwayWindowList::addObserver(WorkspaceEvent event, std::function<void()> handler) {
    return observers_[event].add(std::move(handler));
}

// Only while somebody watches: with every effect off, no connection listens.
void SwayWindowList::setListening(bool on) {
    events_.reset();
    retry_.cancel();
    floatingLook_.cancel();
    floatingFrame_.reset();
    input_.cancel();
    inputLook_.cancel();
    news_.forget();
    if (!on) {
        closed_ = false;
        return;
    }
    if (!subscribe()) {
        connectionClosed();
    }
}

bool SwayWindowList::subscribe() {
    events_ = sway::Connection::open(socketPath_);
    const bool subscribed =
        events_ && events_->subscribe(
                       loop_, {"window", "workspace", "shutdown"},
                       [this](const sway::Message& message) { eventArrived(message); },
                       [this] { loop_.post([this] { connectionClosed(); }); });
    if (!subscribed) {
        events_.reset();
    }
    return subscribed;
}

void SwayWindowList::connectionClosed() {
    events_.reset();
    requests_.reset();
    floatingLook_.cancel();
    input_.cancel();
    inputLook_.cancel();
    if (retry_.isActive()) {
        return;
    }
    if (!closed_) {
        closed_ = true;
        focusKnown_ = false;
        focusedPID_.reset();
        if (connectionHandler_) {
            connectionHandler_(false);
        }
    }
    retry_ = loop_.schedule(1.0, 0.2, true, [this] {
        if (!subscribe()) {
            return;
        }
        retry_.cancel();
        closed_ = false;
        if (connectionHandler_) {
            connectionHandler_(true);
        }
        if (const auto windows = readTree()) {
            tell(*windows);
        }
    });
}

void SwayWindowList::followFloating(const sway::Windows& windows) {
    const bool floats = events_ && windows.focusedFloats && !windows.onScreen.empty();
    if (!floats) {
        floatingLook_.cancel();
        floatingFrame_.reset();
        input_.cancel();
        inputLook_.cancel();
        return;
    }
    if (inputWatch_ && !input_.isActive()) {
        input_ = inputWatch_([this] { inputArrived(); });
    }
    const Rect frame = windows.onScreen.front().bounds;
    const Seconds now = loop_.uptime();
    if (floatingFrame_ && *floatingFrame_ != frame) {
        floatingMovedAt_ = now;
    }
    floatingFrame_ = frame;
    const Seconds wanted = now - floatingMovedAt_ < kSettle ? kMovingLook : kStillLook;
    if (!floatingLook_.isActive() || wanted != floatingInterval_) {
        floatingInterval_ = wanted;
        floatingLook_ = loop_.schedule(wanted, wanted / 10, true, [this] { lookAtFloating(); });
    }
}

// An input may be a drag's step: looked at now, or once half a frame has passed since the last
// look an input made (the regular looks keep their own pace).
void SwayWindowList::inputArrived() {
    if (!floatingFrame_ || inputLook_.isActive()) {
        return;
    }
    const auto look = [this] {
        lastInputLook_ = loop_.uptime();
        lookAtFloating();
    };
    const Seconds wait = lastInputLook_ + kInputLook - loop_.uptime();
    if (wait <= 0) {
        look();
        return;
    }
    inputLook_ = loop_.schedule(wait, wait / 10, false, look);
}

void SwayWindowList::lookAtFloating() {
    // A look due after an input sees what this one sees.
    inputLook_.cancel();
    const auto before = floatingFrame_;
    const auto windows = readTree();
    if (!windows) {
        floatingLook_.cancel();
        return;
    }
    followFloating(*windows);
    if (floatingFrame_ != before) {
        tell(*windows);
    }
}

void SwayWindowList::tell(const sway::Windows& windows) {
    if (auto change = news_.next(windows.onScreen, windows.existing)) {
        changeHandlers_.call(*change);
    }
}

void SwayWindowList::eventArrived(const sway::Message& message) {
    const auto event = static_cast<sway::Event>(message.type);
    if (event != sway::Event::window && event != sway::Event::workspace) {
        return;
    }
    const auto before = focusedPID_;
    // Read at once, so that the watchers' next read and the workspace's answer agree; the
    // observers and watchers told below read this same tree, not another one.
    current_ = readTree();
    if (current_) {
        followFloating(*current_);
    }
    struct Forget {
        std::optional<sway::Windows>& tree;
        ~Forget() { tree.reset(); }
    } forget{current_};
    const auto details = nlohmann::json::parse(message.payload, nullptr, false);
    const std::string change = details.is_object() ? details.value("change", "") : "";
    if (event == sway::Event::workspace && change == "focus") {
        observers_[WorkspaceEvent::activeSpaceDidChange].call();
    }
    if (event == sway::Event::window && change == "close") {
        observers_[WorkspaceEvent::didTerminateApplication].call();
    }
    if (focusedPID_ != before) {
        observers_[WorkspaceEvent::didActivateApplication].call();
    }
    if (current_) {
        tell(*current_);
    }
}

} // namespace lumenveil
