#include "platform/wayland/common/InputActivity.h"

#include "ext-idle-notify-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <wayland-client.h>

namespace lumenveil {
namespace {

void ignored(void*, ext_idle_notification_v1*) {}
void ignoredTimeout(void*, org_kde_kwin_idle_timeout*) {}

} // namespace

InputActivity::InputActivity(WaylandDisplay& display)
    : display_(display)
    , interest_([this](bool held) { setListening(held); }) {}

InputActivity::~InputActivity() {
    setListening(false);
}

bool InputActivity::isAvailable() const {
    return display_.seat() && (display_.idleNotifier() || display_.kdeIdle());
}

Registration InputActivity::watch(std::function<void()> input) {
    return pairedRegistration(interest_.hold(), watchers_.add(std::move(input)));
}

void InputActivity::setListening(bool on) {
    if (notification_) {
        ext_idle_notification_v1_destroy(notification_);
        notification_ = nullptr;
    }
    if (timeout_) {
        org_kde_kwin_idle_timeout_release(timeout_);
        timeout_ = nullptr;
    }
    if (on && display_.seat()) {
        // No idle time: idle again at once after every input, so each input resumes.
        if (display_.idleNotifier()) {
            notification_ = ext_idle_notifier_v1_get_idle_notification(display_.idleNotifier(), 0,
                                                                       display_.seat());
            static const ext_idle_notification_v1_listener listener{
                &ignored, [](void* data, ext_idle_notification_v1*) {
                    static_cast<InputActivity*>(data)->resumed();
                }};
            ext_idle_notification_v1_add_listener(notification_, &listener, this);
        } else if (display_.kdeIdle()) {
            timeout_ = org_kde_kwin_idle_get_idle_timeout(display_.kdeIdle(), display_.seat(), 0);
            static const org_kde_kwin_idle_timeout_listener listener{
                &ignoredTimeout, [](void* data, org_kde_kwin_idle_timeout*) {
                    static_cast<InputActivity*>(data)->resumed();
                }};
            org_kde_kwin_idle_timeout_add_listener(timeout_, &listener, this);
        }
    }
    display_.requestFlush();
}

void InputActivity::resumed() {
    // A burst of input read at once is one piece of news.
    if (posted_) {
        return;
    }
    posted_ = true;
    display_.loop().post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            posted_ = false;
            watchers_.call();
        }
    });
}

} // namespace lumenveil
