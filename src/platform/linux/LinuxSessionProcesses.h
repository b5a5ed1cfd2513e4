#pragma once

#include "platform/SessionProcesses.h"

namespace lumenveil {

// This machine's answers: the peer of a connection to the Wayland socket, the runtime
// directory as listed, the processes' names under /proc.
SessionProcesses linuxSessionProcesses();

} // namespace lumenveil
