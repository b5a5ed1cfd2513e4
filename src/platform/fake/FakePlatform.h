#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeApplication.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/fake/FakeSystemVersion.h"
#include "platform/fake/FakeUpdater.h"

namespace lumenveil {

// Every fake service in one place, for tests that need the whole platform.
struct FakePlatform {
    FakeMainLoop mainLoop;
    FakeApplication application{mainLoop};
    FakeSystemVersion systemVersion;
    FakeUpdater updater;

    Platform platform() { return Platform{mainLoop, application, systemVersion, updater}; }
};

} // namespace lumenveil
