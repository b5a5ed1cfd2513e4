/*
 * Works out what the keys type, and what they are called, in a sway session. reload asks sway for
 * its configuration and inputs over a short-lived connection and reduces them to keymap names and
 * a group number, from which the keymap is kept up to date. translate and keysymName answer from
 * that keymap and group. A second, lasting connection brings the events that lead to the next
 * reload, and observers hear of it only when something changed.
 */
#include "platform/wayland/SwayKeyboardLayout.h"

#include "platform/linux/ConfigWords.h"
#include "platform/linux/UsLayout.h"
#include "platform/linux/XkbKeys.h"

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>
#include <xkbcommon/xkbcommon.h>

namespace lumenveil {
namespace sway {

// Goes line by line, and a later setting replaces an earlier one: xkb_layout us followed by
// xkb_layout de gives de, even when the two lines name different keyboards.
KeyboardNames keyboardNames(std::string_view configuration) {
    KeyboardNames names;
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
            // The one-line form loses its first two words, so "input * xkb_layout de" becomes
            // "xkb_layout de", the same shape as a line inside a block.
            w.erase(w.begin(), w.begin() + 2);
        } else if (!inInputBlock) {
            continue;
        }
        if (const auto field = fields.find(w[0]); field != fields.end() && w.size() >= 2) {
            names.*(field->second) = w[1];
        }
    }
    return names;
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
        // A keyboard without a usable index does not end the search; the next one is tried.
        if (index != input.end() && index->is_number_unsigned()) {
            return index->get<std::uint32_t>();
        }
    }
    return 0;
}

} // namespace sway

SwayKeyboardLayout::SwayKeyboardLayout(MainLoop& loop, std::string socketPath)
    : loop_(loop)
    , socketPath_(std::move(socketPath))
    , context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    // Read before listening, so that a layout is in place before the first event; there are no
    // observers to tell yet.
    reload();
    listen();
}

SwayKeyboardLayout::~SwayKeyboardLayout() {
    *alive_ = false;
    // The event connection goes first, since its handler calls reload, which uses the keymap and
    // context released below.
    events_.reset();
    if (keymap_) {
        xkb_keymap_unref(keymap_);
    }
    if (context_) {
        xkb_context_unref(context_);
    }
}

// False also when sway cannot be reached; the keymap and group from the last reading then stay in
// use.
bool SwayKeyboardLayout::reload() {
    auto connection = sway::Connection::open(socketPath_);
    if (!connection || !context_) {
        return false;
    }
    const auto config = connection->request(sway::Request::getConfig);
    const auto text = config ? nlohmann::json::parse(*config, nullptr, false) : nlohmann::json();
    const auto names =
        sway::keyboardNames(text.is_object() ? text.value("config", std::string()) : "");
    const auto inputs = connection->request(sway::Request::getInputs);
    const std::uint32_t group = sway::activeLayoutIndex(inputs.value_or(""));
    bool changed = group != group_;
    group_ = group;
    // updateKeymap stands left of the || so that it runs even when the group has changed already;
    // the other way round it would be skipped.
    changed = xkb::updateKeymap(context_, keymap_, names_, names) || changed;
    // Groups count from 0: a keymap with two layouts has 0 and 1, so an index of 2 falls back to
    // the first.
    if (keymap_ && group_ >= xkb_keymap_num_layouts(keymap_)) {
        group_ = 0;
    }
    return changed;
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
                // Workspace events also come for ordinary workspace changes; only a reload can
                // alter the configuration, so the others end here without asking sway anything.
                if ((input || change == "reload") && reload()) {
                    observers_.call();
                }
            },
            [this, alive] {
                // Posted because the connection that makes this call is the one being destroyed.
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
    // Checked before the casts below, which would turn -1 into 4294967295.
    if (keyCode < 0) {
        return std::nullopt;
    }
    // Without a keymap (xkbcommon finds no layout data), keys type what they do on the US layout.
    if (!keymap_) {
        return uslayout::text(static_cast<std::uint32_t>(keyCode), shifted);
    }
    return xkb::keyText(keymap_, group_, static_cast<std::uint32_t>(keyCode), shifted);
}

// Unlike translate, this makes no US fallback of its own; SwayHotkeys::keyName does that for a
// missing name.
std::optional<std::string> SwayKeyboardLayout::keysymName(std::uint32_t keyCode) const {
    return xkb::keysymName(keymap_, group_, keyCode);
}

Registration SwayKeyboardLayout::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

} // namespace lumenveil
