#include "platform/wayland/sway/SwayBindings.h"

#include "base/RegularFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <glob.h>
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
        for (auto at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

// A configuration file is a page of text; anything far larger is not one.
constexpr std::size_t kLargestConfiguration = std::size_t{4} << 20;

// Environment variables ($NAME, ${NAME}) as the shell that sway's include asks expands them.
std::string withEnvironment(const std::string& text) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '$') {
            result += text[at++];
            continue;
        }
        const bool braced = at + 1 < text.size() && text[at + 1] == '{';
        std::size_t end = at + (braced ? 2 : 1);
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
            ++end;
        }
        const std::string name = text.substr(at + (braced ? 2 : 1), end - at - (braced ? 2 : 1));
        if (braced && end < text.size() && text[end] == '}') {
            ++end;
        }
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        result += value ? std::string(value) : std::string();
        at = end;
    }
    return result;
}

// The files one include word names, sorted, as a shell's glob gives them.
std::vector<std::filesystem::path> matchingFiles(std::string word,
                                                 const std::filesystem::path& directory) {
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
        word.back() == word.front()) {
        word = word.substr(1, word.size() - 2);
    }
    if (word.rfind('~', 0) == 0 && (word.size() == 1 || word[1] == '/')) {
        const char* home = std::getenv("HOME");
        word = std::string(home ? home : "") + word.substr(1);
    }
    std::filesystem::path pattern(word);
    if (pattern.is_relative()) {
        pattern = directory / pattern;
    }
    glob_t found{};
    std::vector<std::filesystem::path> files;
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        files.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    }
    ::globfree(&found);
    return files;
}

void appendWithIncludes(std::string_view text, const std::filesystem::path& file,
                        std::map<std::string, std::string>& variables,
                        std::set<std::filesystem::path>& read, std::string& result) {
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto parts = words(line);
        if (parts.size() >= 3 && parts[0] == "set" && parts[1].front() == '$') {
            // The value is the rest of the line, as sway joins it.
            const auto value = line.find_first_not_of(" \t", line.find(parts[1]) + parts[1].size());
            variables[parts[1]] = expanded(line.substr(value), variables);
        }
        if (parts.size() < 2 || parts[0] != "include") {
            result += line + "\n";
            continue;
        }
        const std::string argument = withEnvironment(expanded(
            line.substr(line.find("include") + std::string_view("include").size()), variables));
        for (const auto& word : words(argument)) {
            for (const auto& included : matchingFiles(word, file.parent_path())) {
                std::error_code error;
                const auto real = std::filesystem::canonical(included, error);
                if (error || !read.insert(real).second) {
                    continue;
                }
                const auto contents = readRegularFile(real.string(), kLargestConfiguration);
                if (contents.error == 0) {
                    appendWithIncludes(std::string(contents.bytes.begin(), contents.bytes.end()),
                                       real, variables, read, result);
                }
            }
        }
    }
}

} // namespace

std::string withIncludes(std::string_view text, const std::filesystem::path& file) {
    std::map<std::string, std::string> variables;
    std::set<std::filesystem::path> read;
    std::error_code error;
    read.insert(std::filesystem::canonical(file, error));
    std::string result;
    appendWithIncludes(text, file, variables, read, result);
    return result;
}

bool configurationBinds(std::string_view configuration, const Combination& combination) {
    std::map<std::string, std::string> variables;
    std::istringstream lines{std::string(configuration)};
    for (std::string line; std::getline(lines, line);) {
        auto parts = words(line);
        if (parts.empty() || parts[0].front() == '#') {
            continue;
        }
        if (parts[0] == "set" && parts.size() >= 3 && parts[1].front() == '$') {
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
        auto argument = std::find_if(verb + 1, parts.end(),
                                     [](const std::string& w) { return w.rfind("--", 0) != 0; });
        if (argument == parts.end()) {
            continue;
        }
        std::string keys = expanded(*argument, variables);
        std::set<std::string> modifiers;
        std::string key;
        std::istringstream pieces(keys);
        for (std::string piece; std::getline(pieces, piece, '+');) {
            const std::string modifier = modifierName(piece);
            if (!modifier.empty()) {
                modifiers.insert(modifier);
            } else {
                key = piece;
            }
        }
        if (modifiers != combination.modifiers || key.empty()) {
            continue;
        }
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
        text += (modifier == "Alt" ? "Mod1" : modifier == "Super" ? "Mod4" : modifier) + "+";
    }
    if (!combination.keysym.empty()) {
        return {"bindsym", text + combination.keysym};
    }
    return {"bindcode", text + std::to_string(combination.keyCode)};
}

} // namespace lumenveil::sway
