#pragma once

namespace lumenveil {

// Whether a StatusNotifierItem host (a bar's or a desktop panel's tray) runs on the session
// bus: the watcher answers and says a host registered, as Qt asks before it puts an icon there.
bool statusNotifierHostRuns();

} // namespace lumenveil
