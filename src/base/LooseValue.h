#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumenveil {

struct LooseValue;
struct LooseEntry;

// A dictionary with text keys, in insertion order; a handful of keys, so a linear search is the
// fastest lookup.
struct LooseDictionary {
    std::vector<LooseEntry> entries;

    const LooseValue* find(std::string_view key) const;
    LooseDictionary& set(std::string key, LooseValue value);
};

// A loosely typed value as platform window lists hand them over: the reader checks every type.
struct LooseValue {
    std::variant<std::int64_t, double, std::string, LooseDictionary> value;

    // Defined below, once LooseEntry is complete: building the variant may destroy a dictionary.
    LooseValue(std::int64_t i);
    LooseValue(int i);
    LooseValue(double d);
    LooseValue(std::string s);
    LooseValue(const char* s);
    LooseValue(LooseDictionary d);

    const LooseDictionary* dictionary() const { return std::get_if<LooseDictionary>(&value); }
    const std::string* text() const { return std::get_if<std::string>(&value); }
    // Integers and floating-point numbers alike, as a double.
    bool isNumber() const { return !text() && !dictionary(); }
    double number() const {
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            return static_cast<double>(*i);
        }
        if (const auto* d = std::get_if<double>(&value)) {
            return *d;
        }
        return 0;
    }
};

struct LooseEntry {
    std::string key;
    LooseValue value;
};

inline LooseValue::LooseValue(std::int64_t i)
    : value(i) {}
inline LooseValue::LooseValue(int i)
    : value(std::int64_t{i}) {}
inline LooseValue::LooseValue(double d)
    : value(d) {}
inline LooseValue::LooseValue(std::string s)
    : value(std::move(s)) {}
inline LooseValue::LooseValue(const char* s)
    : value(std::string(s)) {}
inline LooseValue::LooseValue(LooseDictionary d)
    : value(std::move(d)) {}

inline const LooseValue* LooseDictionary::find(std::string_view key) const {
    for (const auto& entry : entries) {
        if (entry.key == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

inline LooseDictionary& LooseDictionary::set(std::string key, LooseValue value) {
    for (auto& entry : entries) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return *this;
        }
    }
    entries.push_back(LooseEntry{std::move(key), std::move(value)});
    return *this;
}

} // namespace lumenveil
