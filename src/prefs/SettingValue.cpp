/*
 * Converts settings between JSON and the typed variant that the store works with, and reads
 * numbers across the integer and double alternatives. Raw bytes have no JSON type, so they travel
 * as base64 inside an object with one reserved key, which both directions share. JSON that fits no
 * alternative becomes OtherValue, which carries no content.
 */
#include "prefs/SettingValue.h"

#include "prefs/Base64.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace lumenveil {
namespace {

constexpr std::string_view kDataKey = "$data";

// Merges several lambdas into one callable, so std::visit picks the one whose parameter matches
// the held type exactly.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::optional<double> numberValue(const SettingValue& value) {
    if (const auto* d = std::get_if<double>(&value)) {
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        // Integers beyond 2^53 in magnitude may be rounded here.
        return static_cast<double>(*i);
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerValue(const SettingValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        // 2^63 itself is out of range, so compare against it with <.
        constexpr double kLimit = 9223372036854775808.0;
        // The range test comes before the cast because converting an out-of-range double to an
        // integer is undefined. -2^63 is itself a valid int64, hence >= on that side. 3.0 passes;
        // 2.5 and infinity do not.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -kLimit && *d < kLimit) {
            return static_cast<std::int64_t>(*d);
        }
    }
    return std::nullopt;
}

SettingValue settingValueFromJson(const nlohmann::json& json) {
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::boolean:
        return json.get<bool>();
    case Type::number_integer:
        return json.get<std::int64_t>();
    // The parser gives non-negative integers this type, so an ordinary 5 arrives here and is
    // stored as int64. 2^63 and above do not fit and become doubles.
    case Type::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
        return static_cast<double>(u);
    }
    case Type::number_float:
        return json.get<double>();
    case Type::string:
        return json.get<std::string>();
    case Type::object: {
        // This test precedes the dictionary loop, so a lone "$data" member is taken as bytes or as
        // OtherValue, never as a dictionary of Booleans.
        if (json.size() == 1 && json.contains(kDataKey)) {
            // operator[] on a const object requires the key to exist, which contains has just
            // established.
            const auto& encoded = json[std::string(kDataKey)];
            if (encoded.is_string()) {
                if (auto bytes = decodeBase64(encoded.get_ref<const std::string&>())) {
                    return *bytes;
                }
            }
            return OtherValue{};
        }
        // An empty object passes the loop and yields an empty dictionary; a single entry that is
        // not Boolean rejects the whole object.
        BoolDictionary dictionary;
        for (const auto& [key, entry] : json.items()) {
            if (!entry.is_boolean()) {
                return OtherValue{};
            }
            dictionary.emplace(key, entry.get<bool>());
        }
        return dictionary;
    }
    default:
        return OtherValue{};
    }
}

// OtherValue writes as null, losing what it stood for; SettingsStore::set turns such values away
// before they get here.
nlohmann::json settingValueToJson(const SettingValue& value) {
    return std::visit(
        Overloaded{
            [](bool b) { return nlohmann::json(b); },
            [](std::int64_t i) { return nlohmann::json(i); },
            [](double d) { return nlohmann::json(d); },
            [](const std::string& s) { return nlohmann::json(s); },
            [](const Bytes& bytes) {
                return nlohmann::json::object({{std::string(kDataKey), encodeBase64(bytes)}});
            },
            [](const BoolDictionary& dictionary) {
                // Starting from an explicit object makes an empty dictionary write as {} rather
                // than null.
                nlohmann::json object = nlohmann::json::object();
                for (const auto& [key, entry] : dictionary) {
                    object[key] = entry;
                }
                return object;
            },
            [](const OtherValue&) { return nlohmann::json(); },
        },
        value);
}

} // namespace lumenveil
