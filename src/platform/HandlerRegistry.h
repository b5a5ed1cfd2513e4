#pragma once

#include "base/Registration.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace lumenveil {

// The handlers registered with one service; a handler stays until its registration goes.
template <class Handler> class HandlerRegistry {
public:
    Registration add(Handler handler) {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
        entries_.push_back(entry);
        return activeFlagRegistration(entry);
    }

    std::size_t activeCount() const {
        return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                      [](const auto& e) { return e->active; }));
    }

    // Calls each active handler; handlers may add or cancel registrations meanwhile.
    template <class... Args> void call(const Args&... args) {
        std::erase_if(entries_, [](const auto& e) { return !e->active; });
        auto snapshot = entries_;
        for (const auto& entry : snapshot) {
            if (entry->active) {
                auto handler = entry->handler;
                handler(args...);
            }
        }
    }

private:
    struct Entry {
        Handler handler;
        bool active;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace lumenveil
