#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/SharedInterest.h"
#include "platform/wayland/common/WaylandDisplay.h"

#include <functional>
#include <memory>

struct ext_idle_notification_v1;
struct org_kde_kwin_idle_timeout;

namespace lumenveil {

// Word of a person's input on the seat as it happens, wherever the pointer is. No client hears
// the pointer over another client's window, but every compositor with idle notifications
// (ext-idle-notify; KDE's idle protocol, which sway 1.7 offers) says when input resumes after
// the idle time asked for: asked for none, it says so after each input, and only that
// something happened. Asks nothing of the compositor while nobody watches.
class InputActivity {
public:
    explicit InputActivity(WaylandDisplay& display);
    ~InputActivity();
    InputActivity(const InputActivity&) = delete;
    InputActivity& operator=(const InputActivity&) = delete;

    // Whether the compositor tells.
    bool isAvailable() const;
    // Called on the loop after each input (at most once a turn of the loop).
    Registration watch(std::function<void()> input);

private:
    void setListening(bool on);
    void resumed();

    WaylandDisplay& display_;
    SharedInterest interest_;
    HandlerRegistry<std::function<void()>> watchers_;
    ext_idle_notification_v1* notification_ = nullptr;
    org_kde_kwin_idle_timeout* timeout_ = nullptr;
    bool posted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
