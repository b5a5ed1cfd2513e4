#pragma once

// Where a Wayland bench's desktop runs: this machine, or the Debian root LUMENVEIL_BENCH_ROOT
// names (trixie or sid), as the tests run the newer desktops.
#include "DebianRoot.h"

#include <cstdlib>

namespace lumenveil::bench {

inline testing::DebianRoot benchRoot() {
    const char* name = std::getenv("LUMENVEIL_BENCH_ROOT");
    return name && *name ? testing::DebianRoot::named(name) : testing::DebianRoot();
}

} // namespace lumenveil::bench
