#include "platform/wayland/sway/SwayHotkeys.h"

#include "platform/linux/KeyCodes.h"
#include "platform/linux/UsLayout.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace lumenveil {
namespace {

const std::string kCommandPrefix = "nop lumenveil-shortcut ";

bool succeeded(const std::optional<std::string>& reply) {
    const auto answer = reply ? nlohmann::json::parse(*reply, nullptr, false) : nlohmann::json();
    return answer.is_array() && !answer.empty() && answer[0].is_object() &&
           answer[0].value("success", false);
}

} // namespace

SwayHotkeys::SwayHotkeys(MainLoop& loop, std::string socketPath, SwayKeyboardLayout* layout)
    : loop_(loop)
    , socketPath_(std::move(socketPath))
    , layout_(layout) {
    if (layout_) {
        layoutObserver_ = layout_->observeChanges([this] { layoutChanged(); });
    }
}

SwayHotkeys::~SwayHotkeys() {
    *alive_ = false;
    layoutObserver_.cancel();
    for (const auto& [number, binding] : bindings_) {
        if (binding.bound) {
            unbind(binding.combination);
        }
    }
}

sway::Connection* SwayHotkeys::requests() {
    if (!requests_ || !requests_->isOpen()) {
        requests_ = sway::Connection::open(socketPath_);
    }
    return requests_.get();
}

std::optional<SwayHotkeys::Binding> SwayHotkeys::bindingFor(std::uint32_t keyCode,
                                                            std::uint32_t modifiers) const {
    const auto evdev = evdevCodeForCarbonKey(keyCode);
    if (!evdev) {
        return std::nullopt;
    }
    Binding binding;
    binding.keyCode = keyCode;
    binding.modifiers = modifiers;
    // X key codes, which sway's bindcode takes, are evdev codes plus 8.
    binding.combination.keyCode = *evdev + 8;
    binding.combination.keysym = keyName(keyCode);
    for (const char* name :
         carbon::namesOf<const char*>(modifiers, {"Ctrl", "Alt", "Shift", "Super"})) {
        binding.combination.modifiers.insert(name);
    }
    return binding;
}

HotkeyService::Result SwayHotkeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                  std::function<void()> onKeyDown) {
    auto binding = bindingFor(keyCode, modifiers);
    if (!binding) {
        return Result{hotkeystatus::noSuchKey, Registration()};
    }
    binding->onKeyDown = std::move(onKeyDown);
    const int number = nextNumber_++;
    if (!bind(number, *binding)) {
        record_.answered(keyCode, modifiers, hotkeystatus::heldElsewhere);
        writeRecord();
        return Result{hotkeystatus::heldElsewhere, Registration()};
    }
    record_.answered(keyCode, modifiers, 0);
    binding->bound = true;
    bindings_.emplace(number, std::move(*binding));
    writeRecord();
    listen();
    return Result{0, Registration(std::make_unique<CallbackToken>(
                         [this, number, alive = std::weak_ptr<bool>(alive_)] {
                             const auto it = bindings_.find(number);
                             if (!alive.expired() && it != bindings_.end()) {
                                 if (it->second.bound) {
                                     unbind(it->second.combination);
                                 }
                                 bindings_.erase(it);
                                 writeRecord();
                             }
                         }))};
}

HotkeyService::Probe SwayHotkeys::probeHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto binding = bindingFor(keyCode, modifiers);
    if (!binding) {
        return Probe{hotkeystatus::noSuchKey, false, ""};
    }
    if (const auto held = HeldShortcutsRecord::heldByRunningProgram(record_.path())) {
        const auto it = held->find({keyCode, modifiers});
        if (it != held->end()) {
            return Probe{it->second, true, ""};
        }
    }
    // No running program holds it: tried, and undone before anything can press it.
    if (!bind(0, *binding)) {
        return Probe{hotkeystatus::heldElsewhere, false, ""};
    }
    unbind(binding->combination);
    return Probe{0, false, ""};
}

void SwayHotkeys::writeRecord() {
    HeldShortcutsRecord::Held holding;
    for (const auto& [number, binding] : bindings_) {
        holding[{binding.keyCode, binding.modifiers}] =
            binding.bound ? 0 : hotkeystatus::heldElsewhere;
    }
    record_.write(holding);
}

std::string SwayHotkeys::keyName(std::uint32_t keyCode) const {
    if (layout_) {
        if (auto name = layout_->keysymName(keyCode)) {
            return *name;
        }
    }
    return uslayout::keysymName(keyCode).value_or("");
}

// The same keys under their names in the new layout.
void SwayHotkeys::layoutChanged() {
    for (auto& [number, binding] : bindings_) {
        const std::string name = keyName(binding.keyCode);
        if (name == binding.combination.keysym) {
            continue;
        }
        if (binding.bound) {
            unbind(binding.combination);
        }
        binding.combination.keysym = name;
        binding.bound = bind(number, binding);
    }
    writeRecord();
}

// Refused when the configuration binds the combination: the user's binding stays theirs.
bool SwayHotkeys::bind(int number, const Binding& binding) {
    sway::Connection* connection = requests();
    if (!connection) {
        return false;
    }
    // get_config gives the main file's text only; its includes are read as sway reads them,
    // from the file's directory, which get_version names.
    const auto config = connection->request(sway::Request::getConfig);
    const auto text = config ? nlohmann::json::parse(*config, nullptr, false) : nlohmann::json();
    const auto version = connection->request(sway::Request::getVersion);
    const auto file = version ? nlohmann::json::parse(*version, nullptr, false) : nlohmann::json();
    if (!text.is_object() || !file.is_object()) {
        return false;
    }
    const std::string whole = sway::withIncludes(text.value("config", std::string()),
                                                 file.value("loaded_config_file_name", ""));
    if (sway::configurationBinds(whole, binding.combination)) {
        return false;
    }
    for (const auto& [other, existing] : bindings_) {
        if (other != number && existing.bound &&
            existing.combination.modifiers == binding.combination.modifiers &&
            existing.combination.keyCode == binding.combination.keyCode) {
            return false;
        }
    }
    const auto words = sway::bindingWords(binding.combination);
    return succeeded(connection->request(sway::Request::runCommand,
                                         words.verb + " --no-repeat --no-warn " + words.argument +
                                             " " + kCommandPrefix + std::to_string(number)));
}

void SwayHotkeys::unbind(const sway::Combination& combination) {
    if (sway::Connection* connection = requests()) {
        const auto words = sway::bindingWords(combination);
        connection->request(sway::Request::runCommand, "un" + words.verb + " " + words.argument);
    }
}

void SwayHotkeys::listen() {
    if (events_ && events_->isOpen()) {
        return;
    }
    events_ = sway::Connection::open(socketPath_);
    if (!events_ || !events_->subscribe(
                        loop_, {"binding", "workspace"},
                        [this](const sway::Message& message) { eventArrived(message); },
                        [this, alive = std::weak_ptr<bool>(alive_)] {
                            loop_.post([this, alive] {
                                if (!alive.expired()) {
                                    events_.reset();
                                }
                            });
                        })) {
        events_.reset();
    }
}

void SwayHotkeys::eventArrived(const sway::Message& message) {
    const auto details = nlohmann::json::parse(message.payload, nullptr, false);
    if (!details.is_object()) {
        return;
    }
    if (message.type == static_cast<std::uint32_t>(sway::Event::workspace)) {
        // A reload drops every binding made at run time: they are made again.
        if (details.value("change", std::string()) == "reload") {
            for (auto& [number, binding] : bindings_) {
                binding.bound = bind(number, binding);
            }
            writeRecord();
        }
        return;
    }
    const auto found = details.find("binding");
    if (found == details.end() || !found->is_object()) {
        return;
    }
    const std::string command = found->value("command", std::string());
    if (command.rfind(kCommandPrefix, 0) != 0) {
        return;
    }
    const int number = std::atoi(command.c_str() + kCommandPrefix.size());
    if (const auto it = bindings_.find(number); it != bindings_.end() && it->second.onKeyDown) {
        auto handler = it->second.onKeyDown;
        loop_.post([handler, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired()) {
                handler();
            }
        });
    }
}

} // namespace lumenveil
