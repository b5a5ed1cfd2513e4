#pragma once

#include "VirtualDesktop.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lumenveil::testing {

// What `lumenveil --doctor --json` says in that environment: each check's state and detail by
// its name, and the whole report for a failure's message.
struct DoctorReport {
    std::map<std::string, std::pair<std::string, std::string>> checks;
    std::string text;
};

inline DoctorReport runDoctor(const std::string& binary,
                              const std::vector<std::string>& environment) {
    std::vector<std::string> command{"env"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {binary, "--doctor", "--json"});
    const auto report = nlohmann::json::parse(runAndCapture(command, ""), nullptr, false);
    DoctorReport result;
    if (report.is_object()) {
        for (const auto& check : report["checks"]) {
            result.checks[check["name"].get<std::string>()] = {check["state"].get<std::string>(),
                                                               check["detail"].get<std::string>()};
        }
    }
    result.text = report.dump(2);
    return result;
}

// What `lumenveil --hotkey-registration-probe` says there: each line's status by key code and
// modifiers, and the whole output for a failure's message.
struct ProbeReport {
    std::map<std::pair<int, int>, int> statuses;
    std::string text;
    // The combinations the probe calls not had, with their statuses.
    std::map<std::pair<int, int>, int> refused() const {
        std::map<std::pair<int, int>, int> refusals;
        for (const auto& [combination, status] : statuses) {
            if (status != 0) {
                refusals[combination] = status;
            }
        }
        return refusals;
    }
};

inline ProbeReport runHotkeyProbe(const std::string& binary,
                                  const std::vector<std::string>& environment) {
    std::vector<std::string> command{"env"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {binary, "--hotkey-registration-probe"});
    ProbeReport result;
    result.text = runAndCapture(command, "");
    std::istringstream lines(result.text);
    for (std::string line; std::getline(lines, line);) {
        int key = 0, modifiers = 0, status = 0;
        if (std::sscanf(line.c_str(), "CARBON_HOTKEY_PROBE key=%d modifiers=%d status=%d", &key,
                        &modifiers, &status) == 3) {
            result.statuses[{key, modifiers}] = status;
        }
    }
    return result;
}

} // namespace lumenveil::testing
