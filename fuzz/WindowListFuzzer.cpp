// A window list as a window server hands it over, with any types and values in its entries:
// converted into records and summarised as the tracker does on every poll.
#include "platform/WindowServer.h"
#include "tracking/OnScreenWindows.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

using lumenveil::LooseDictionary;
using lumenveil::LooseValue;

// JSON in the loose shape: numbers, texts and dictionaries (an array stands for its length, as
// no entry holds one).
LooseValue toLoose(const nlohmann::json& json, int depth = 0) {
    if (json.is_object() && depth < 8) {
        LooseDictionary dictionary;
        for (const auto& [key, value] : json.items()) {
            dictionary.set(key, toLoose(value, depth + 1));
        }
        return dictionary;
    }
    if (json.is_number_integer()) {
        return LooseValue(json.get<std::int64_t>());
    }
    if (json.is_number()) {
        return LooseValue(json.get<double>());
    }
    if (json.is_string()) {
        return LooseValue(json.get<std::string>());
    }
    return LooseValue(static_cast<std::int64_t>(json.size()));
}

class NoApplications final : public lumenveil::WindowServer {
public:
    std::optional<std::vector<LooseValue>> copyOnScreenWindows() override { return std::nullopt; }
    std::optional<std::vector<LooseValue>> copyWindow(std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<std::string> applicationID(std::int32_t) override { return std::nullopt; }
    std::vector<lumenveil::RunningApplication> runningApplications() override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (!json.is_array()) {
        return 0;
    }
    std::vector<LooseValue> list;
    for (const auto& entry : json) {
        list.push_back(toLoose(entry));
    }
    NoApplications server;
    const auto records = lumenveil::convertWindowList(list, server);
    (void)lumenveil::windowListSignature(records, std::nullopt);
    return 0;
}
