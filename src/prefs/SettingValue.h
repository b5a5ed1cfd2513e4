#pragma once

#include "base/Bytes.h"

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumenveil {

using BoolDictionary = std::map<std::string, bool, std::less<>>;

// A stored value of a kind the program never reads (a list, null, a dictionary holding other
// things than Booleans). It is kept in the file untouched and reads as a value of another type.
struct OtherValue {
    bool operator==(const OtherValue&) const = default;
};

// One stored setting: the store's typed values.
using SettingValue =
    std::variant<bool, std::int64_t, double, std::string, Bytes, BoolDictionary, OtherValue>;

// Numbers read across integer and double the way a settings reader expects: an integer reads
// as a double, a double reads as an integer only when it is integral and in range.
std::optional<double> numberValue(const SettingValue& value);
std::optional<std::int64_t> integerValue(const SettingValue& value);

// The settings file's encoding of each type.
SettingValue settingValueFromJson(const nlohmann::json& json);
nlohmann::json settingValueToJson(const SettingValue& value);

} // namespace lumenveil
