#pragma once

#include "prefs/SettingsStore.h"

#include <QObject>
#include <functional>

namespace lumenveil {

// Keeps a widget showing the stored values: after every change of the store, whoever made it
// (a control, the menu, a shortcut, an editor on the file), the refresh runs on a later turn,
// once the writes of one action are all done, and never after the widget is gone.
class StoreFollower {
public:
    StoreFollower(SettingsStore& settings, QObject* widget, std::function<void()> refresh)
        : settings_(settings) {
        observer_ = settings_.addObserver([widget, refresh = std::move(refresh)] {
            QMetaObject::invokeMethod(widget, refresh, Qt::QueuedConnection);
        });
    }
    ~StoreFollower() { settings_.removeObserver(observer_); }
    StoreFollower(const StoreFollower&) = delete;
    StoreFollower& operator=(const StoreFollower&) = delete;

private:
    SettingsStore& settings_;
    SettingsStore::ObserverId observer_;
};

} // namespace lumenveil
