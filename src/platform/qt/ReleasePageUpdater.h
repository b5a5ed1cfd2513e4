#pragma once

#include "platform/Updater.h"
#include "platform/UrlOpener.h"

#include <string>

namespace lumenveil {

// Updates come from the distribution or the release page: a check opens that page; there is
// no scheduled work of its own.
class ReleasePageUpdater final : public Updater {
public:
    ReleasePageUpdater(UrlOpener& opener, std::string releasePage)
        : opener_(opener)
        , releasePage_(std::move(releasePage)) {}
    void start() override {}
    void checkForUpdates() override { opener_.openURL(releasePage_); }

private:
    UrlOpener& opener_;
    std::string releasePage_;
};

} // namespace lumenveil
