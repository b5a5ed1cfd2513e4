/*
 * Finds out whether sway's configuration text already binds a key combination, and writes a
 * combination as a binding command. configurationBinds() goes through the text once, line by line,
 * collecting variables as it meets them, so a binding sees the values set above it. Both sides are
 * compared with modifiers under one common name, which bindingWords() turns back into sway's Mod1
 * and Mod4.
 */
#include "platform/wayland/SwayBindings.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <vector>

namespace lumenveil::sway {
namespace {

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// One name per modifier, whichever of sway's spellings the configuration uses.
std::string modifierName(const std::string& word) {
    static const std::map<std::string, std::string> kNames{
        {"ctrl", "Ctrl"},   {"control", "Ctrl"}, {"mod1", "Alt"},    {"alt", "Alt"},
        {"shift", "Shift"}, {"mod4", "Super"},   {"super", "Super"}, {"logo", "Super"},
        {"mod2", "Mod2"},   {"mod3", "Mod3"},    {"mod5", "Mod5"}};
    // An unknown word gives an empty name, which tells the caller that the piece is the key.
    const auto it = kNames.find(lowercase(word));
    return it == kNames.end() ? std::string() : it->second;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

std::string expanded(std::string text, const std::map<std::string, std::string>& variables) {
    // Longest names first, so that $mod does not cut $modifier short.
    std::vector<std::pair<std::string, std::string>> ordered(variables.begin(), variables.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [name, value] : ordered) {
        // The search resumes after the inserted value, so a value that contains its own name
        // cannot loop for ever.
        for (auto at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

} // namespace

bool configurationBinds(std::string_view configuration, const Combination& combination) {
    std::map<std::string, std::string> variables;
    std::istringstream lines{std::string(configuration)};
    for (std::string line; std::getline(lines, line);) {
        auto parts = words(line);
        if (parts.empty() || parts[0].front() == '#') {
            continue;
        }
        if (parts[0] == "set" && parts.size() >= 3 && parts[1].front() == '$') {
            // The name is stored with its $, as expanded() searches for it in that form.
            variables[parts[1]] = parts[2];
            continue;
        }
        // A binding inside a mode block ("mode resize { bindsym ... }") starts its own line.
        const auto verb = std::find_if(parts.begin(), parts.end(), [](const std::string& w) {
            return w == "bindsym" || w == "bindcode";
        });
        if (verb == parts.end()) {
            continue;
        }
        const bool byCode = *verb == "bindcode";
        // Options may stand before the keys: in "bindsym --release Mod4+f" the argument is
        // "Mod4+f".
        auto argument = std::find_if(verb + 1, parts.end(),
                                     [](const std::string& w) { return w.rfind("--", 0) != 0; });
        if (argument == parts.end()) {
            continue;
        }
        std::string keys = expanded(*argument, variables);
        std::set<std::string> modifiers;
        std::string key;
        std::istringstream pieces(keys);
        // With $mod set to Mod4, "$mod+Shift+f" gives the modifiers Super and Shift and the key f.
        for (std::string piece; std::getline(pieces, piece, '+');) {
            const std::string modifier = modifierName(piece);
            if (!modifier.empty()) {
                modifiers.insert(modifier);
            } else {
                key = piece;
            }
        }
        // The sets must be equal, so Ctrl+Shift+f does not count as Ctrl+f; the order of the
        // modifiers in the text does not matter.
        if (modifiers != combination.modifiers || key.empty()) {
            continue;
        }
        // Codes are compared as decimal text, keysym names without regard to case.
        if (byCode ? key == std::to_string(combination.keyCode)
                   : lowercase(key) == lowercase(combination.keysym)) {
            return true;
        }
    }
    return false;
}

BindingWords bindingWords(const Combination& combination) {
    std::string text;
    for (const auto& modifier : combination.modifiers) {
        // The set yields its names in alphabetical order: Super and Shift with f become
        // "Shift+Mod4+f".
        text += (modifier == "Alt" ? "Mod1" : modifier == "Super" ? "Mod4" : modifier) + "+";
    }
    if (!combination.keysym.empty()) {
        return {"bindsym", text + combination.keysym};
    }
    return {"bindcode", text + std::to_string(combination.keyCode)};
}

} // namespace lumenveil::sway
