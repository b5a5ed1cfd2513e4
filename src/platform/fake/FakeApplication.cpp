#include "platform/fake/FakeApplication.h"

#include "platform/fake/FakeMainLoop.h"

namespace lumenveil {

int FakeApplication::run() {
    while (!exitCode_) {
        loop_.runUntilIdle();
        if (exitCode_) {
            break;
        }
        if (!loop_.advanceToNextTimer() && !loop_.waitForReadable()) {
            // Nothing could ever wake the loop again: a real loop would hang here.
            return 70;
        }
    }
    return *exitCode_;
}

} // namespace lumenveil
