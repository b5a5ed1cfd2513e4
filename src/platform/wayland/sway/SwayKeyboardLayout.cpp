#include "platform/wayland/sway/SwayKeyboardLayout.h"

#include "platform/linux/ConfigWords.h"
#include "platform/wayland/sway/SwayBindings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

namespace lumenveil {
namespace sway {
namespace {

// "-" is sway's word for no keymap file.
std::filesystem::path keymapPath(const std::string& word, const std::filesystem::path& file) {
    if (word.empty() || word == "-") {
        return {};
    }
    if (word == "~" || word.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        return std::filesystem::path(home ? home : "") /
               word.substr(std::min<std::size_t>(2, word.size()));
    }
    const std::filesystem::path path(word);
    return path.is_absolute() ? path : file.parent_path() / path;
}

std::optional<std::string> fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

KeyboardSettings keyboardSettings(std::string_view configuration,
                                  const std::filesystem::path& file) {
    KeyboardSettings settings;
    KeyboardNames& names = settings.names;
    const std::map<std::string, std::string KeyboardNames::*> fields{
        {"xkb_rules", &KeyboardNames::rules},
        {"xkb_model", &KeyboardNames::model},
        {"xkb_layout", &KeyboardNames::layout},
        {"xkb_variant", &KeyboardNames::variant},
        {"xkb_options", &KeyboardNames::options}};
    // Every keyboard's settings count, in order: which keyboard types is not known here.
    bool inInputBlock = false;
    std::istringstream lines{std::string(configuration)};
    for (std::string line; std::getline(lines, line);) {
        auto w = splitWords(line, kSwayWords);
        if (w.empty() || w[0].front() == '#') {
            continue;
        }
        if (w[0] == "}") {
            inInputBlock = false;
            continue;
        }
        if (w[0] == "input" && w.size() >= 3) {
            if (w[2] == "{") {
                inInputBlock = true;
                continue;
            }
            w.erase(w.begin(), w.begin() + 2);
        } else if (!inInputBlock) {
            continue;
        }
        if (const auto field = fields.find(w[0]); field != fields.end() && w.size() >= 2) {
            names.*(field->second) = w[1];
        } else if (w[0] == "xkb_file" && w.size() >= 2) {
            settings.keymapFile = keymapPath(w[1], file);
        }
    }
    return settings;
}

bool useKeyboard(KeymapHolder& keymap, const KeyboardSettings& settings, std::uint32_t layout) {
    bool changed = keymap.useLayout(layout);
    if (settings.keymapFile.empty()) {
        changed = keymap.useNames(settings.names) || changed;
    } else if (const auto text = fileText(settings.keymapFile)) {
        changed = keymap.useText(*text) || changed;
    }
    // A keymap file that cannot be read keeps the keymap there was.
    return changed;
}

std::uint32_t activeLayoutIndex(std::string_view inputs) {
    const auto list = nlohmann::json::parse(inputs, nullptr, false);
    if (!list.is_array()) {
        return 0;
    }
    for (const auto& input : list) {
        if (!input.is_object() || input.value("type", std::string()) != "keyboard" ||
            input.value("identifier", std::string()).find("virtual") != std::string::npos) {
            continue;
        }
        const auto index = input.find("xkb_active_layout_index");
        if (index != input.end() && index->is_number_unsigned()) {
            return index->get<std::uint32_t>();
        }
    }
    return 0;
}

} // namespace sway

SwayKeyboardLayout::SwayKeyboardLayout(MainLoop& loop, std::string socketPath)
    : loop_(loop)
    , socketPath_(std::move(socketPath)) {
    reload();
    listen();
}

SwayKeyboardLayout::~SwayKeyboardLayout() {
    *alive_ = false;
    events_.reset();
}

bool SwayKeyboardLayout::reload() {
    auto connection = sway::Connection::open(socketPath_);
    if (!connection) {
        return false;
    }
    // get_config gives the main file's text only; its includes are read as sway reads them,
    // from the file's directory, which get_version names.
    const auto config = connection->request(sway::Request::getConfig);
    const auto text = config ? nlohmann::json::parse(*config, nullptr, false) : nlohmann::json();
    const auto version = connection->request(sway::Request::getVersion);
    const auto file = version ? nlohmann::json::parse(*version, nullptr, false) : nlohmann::json();
    const std::filesystem::path mainFile =
        file.is_object() ? file.value("loaded_config_file_name", std::string()) : std::string();
    const auto settings = sway::keyboardSettings(
        sway::withIncludes(text.is_object() ? text.value("config", std::string()) : "", mainFile),
        mainFile);
    const auto inputs = connection->request(sway::Request::getInputs);
    return sway::useKeyboard(keymap_, settings, sway::activeLayoutIndex(inputs.value_or("")));
}

void SwayKeyboardLayout::listen() {
    events_ = sway::Connection::open(socketPath_);
    const auto alive = std::weak_ptr<bool>(alive_);
    if (!events_ ||
        !events_->subscribe(
            loop_, {"input", "workspace"},
            [this](const sway::Message& message) {
                const auto details = nlohmann::json::parse(message.payload, nullptr, false);
                const std::string change =
                    details.is_object() ? details.value("change", std::string()) : "";
                const bool input = message.type == static_cast<std::uint32_t>(sway::Event::input);
                if ((input || change == "reload") && reload()) {
                    observers_.call();
                }
            },
            [this, alive] {
                loop_.post([this, alive] {
                    if (!alive.expired()) {
                        events_.reset();
                    }
                });
            })) {
        events_.reset();
    }
}

std::optional<std::string> SwayKeyboardLayout::translate(int keyCode, bool shifted) {
    return keyCode < 0 ? std::nullopt : keymap_.text(static_cast<std::uint32_t>(keyCode), shifted);
}

std::optional<std::string> SwayKeyboardLayout::keysymName(std::uint32_t keyCode) const {
    return keymap_.keysymName(keyCode);
}

Registration SwayKeyboardLayout::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

} // namespace lumenveil
