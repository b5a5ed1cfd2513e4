#pragma once

#include "platform/WindowServer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumenveil {

// The excluded-apps list as the General page shows it: split at commas, each piece trimmed of
// spaces and tabs, empty pieces dropped, duplicates and order kept.
std::vector<std::string> excludedIDs(std::string_view stored);
// The stored text after adding an identifier: unchanged when it is listed already, else the
// trimmed list joined by "," with the identifier last.
std::string withExcluded(std::string_view stored, const std::string& id);
// The stored text after removing every entry equal to the identifier.
std::string withoutExcluded(std::string_view stored, const std::string& id);

struct RunningApp {
    std::string id;
    std::string name;
};
// The applications "Add running app" offers: one per application id, this program left out,
// sorted by name as plain text (stably; no case folding; a missing name as empty text). An app
// without a name shows its id.
std::vector<RunningApp> runningApps(const std::vector<RunningApplication>& running,
                                    std::int32_t ownPID);

} // namespace lumenveil
