#pragma once

#include "VirtualDesktop.h"

#include <map>
#include <nlohmann/json.hpp>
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

} // namespace lumenveil::testing
