/*
 * Counts the updater calls so that tests can check them; nothing else happens.
 */
#pragma once

#include "platform/Updater.h"

namespace lumenveil {

class FakeUpdater final : public Updater {
public:
    void start() override { ++startCount; }
    void checkForUpdates() override { ++checkCount; }

    int startCount = 0;
    int checkCount = 0;
};

} // namespace lumenveil
