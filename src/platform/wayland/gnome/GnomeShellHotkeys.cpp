#include "platform/wayland/gnome/GnomeShellHotkeys.h"

#include <xkbcommon/xkbcommon.h>

namespace lumenveil {

namespace gnome {

std::optional<std::string> accelerator(std::uint32_t modifiers, const std::string& keyName) {
    if (keyName.empty()) {
        return std::nullopt;
    }
    std::string text;
    for (const char* name :
         carbon::namesOf<const char*>(modifiers, {"<Control>", "<Alt>", "<Shift>", "<Super>"})) {
        text += name;
    }
    return text + keyName;
}

namespace {

// Mutter's modifiers without a Carbon bit: each keeps a bit of its own.
constexpr std::uint32_t kMeta = 1u << 16;
constexpr std::uint32_t kHyper = 1u << 17;
constexpr std::uint32_t kMod2 = 1u << 18;
constexpr std::uint32_t kMod3 = 1u << 19;
constexpr std::uint32_t kMod5 = 1u << 20;
constexpr std::uint32_t kRelease = 1u << 21;

// The bit of a modifier's name, as Mutter takes it (case-insensitive); nothing for another name.
std::optional<std::uint32_t> modifierBit(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    static const std::map<std::string, std::uint32_t, std::less<>> kBits{
        {"control", carbon::controlKey},
        {"ctrl", carbon::controlKey},
        {"ctl", carbon::controlKey},
        {"primary", carbon::controlKey},
        {"alt", carbon::optionKey},
        {"mod1", carbon::optionKey},
        {"shift", carbon::shiftKey},
        {"shft", carbon::shiftKey},
        {"super", carbon::cmdKey},
        {"mod4", carbon::cmdKey},
        {"meta", kMeta},
        {"hyper", kHyper},
        {"mod2", kMod2},
        {"mod3", kMod3},
        {"mod5", kMod5},
        {"release", kRelease}};
    const auto it = kBits.find(lower);
    return it == kBits.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

} // namespace

std::optional<ParsedAccelerator> parseAccelerator(std::string_view text) {
    ParsedAccelerator parsed;
    while (!text.empty() && text.front() == '<') {
        const auto end = text.find('>');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const auto bit = modifierBit(text.substr(1, end - 1));
        if (!bit) {
            return std::nullopt;
        }
        parsed.modifiers |= *bit;
        text.remove_prefix(end + 1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    parsed.keysym = xkb_keysym_from_name(std::string(text).c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (parsed.keysym == XKB_KEY_NoSymbol) {
        return std::nullopt;
    }
    return parsed;
}

bool sameAccelerator(std::string_view a, std::string_view b) {
    const auto first = parseAccelerator(a);
    return first && first == parseAccelerator(b);
}

} // namespace gnome

GnomeShellHotkeys::GnomeShellHotkeys(
    SetAccelerators setAccelerators,
    std::function<std::optional<std::string>(std::uint32_t)> keyName,
    std::function<std::string(const std::string&)> holderOf, std::string recordPath)
    : setAccelerators_(std::move(setAccelerators))
    , keyName_(std::move(keyName))
    , holderOf_(std::move(holderOf))
    , record_(std::move(recordPath)) {}

GnomeShellHotkeys::~GnomeShellHotkeys() {
    alive_.reset();
}

std::optional<std::string> GnomeShellHotkeys::acceleratorOf(std::uint32_t keyCode,
                                                            std::uint32_t modifiers) const {
    const auto key = keyName_ ? keyName_(keyCode) : std::nullopt;
    return key ? gnome::accelerator(modifiers, *key) : std::nullopt;
}

HotkeyService::Result GnomeShellHotkeys::registerHotKey(std::uint32_t keyCode,
                                                        std::uint32_t modifiers,
                                                        std::function<void()> onKeyDown) {
    return registerNamedHotKey("shortcut" + std::to_string(++serial_), keyCode, modifiers,
                               std::move(onKeyDown));
}

HotkeyService::Result GnomeShellHotkeys::registerNamedHotKey(const std::string& name,
                                                             std::uint32_t keyCode,
                                                             std::uint32_t modifiers,
                                                             std::function<void()> onKeyDown) {
    Result result = add(name, keyCode, modifiers, std::move(onKeyDown));
    record_.answered(keyCode, modifiers, result.status);
    writeRecord();
    return result;
}

HotkeyService::Result GnomeShellHotkeys::add(const std::string& name, std::uint32_t keyCode,
                                             std::uint32_t modifiers,
                                             std::function<void()> onKeyDown) {
    const auto accel = acceleratorOf(keyCode, modifiers);
    if (!accel) {
        return Result{hotkeystatus::noSuchKey, {}};
    }
    const int serial = ++serial_;
    shortcuts_[name] = Shortcut{keyCode, modifiers, *accel, std::move(onKeyDown), serial};
    const auto answers = push();
    if (!answers) {
        shortcuts_.erase(name);
        push();
        return Result{hotkeystatus::noShell, {}};
    }
    const auto answer = answers->find(grabNameOf(*accel));
    if (answer == answers->end() || answer->second != "ok") {
        shortcuts_.erase(name);
        push();
        return Result{hotkeystatus::heldElsewhere, {}};
    }
    return Result{0, Registration(std::make_unique<CallbackToken>(
                         [this, name, serial, alive = std::weak_ptr<bool>(alive_)] {
                             if (alive.expired()) {
                                 return;
                             }
                             // A later registration under the name is not this one's to end.
                             const auto it = shortcuts_.find(name);
                             if (it != shortcuts_.end() && it->second.serial == serial) {
                                 shortcuts_.erase(it);
                                 push();
                                 writeRecord();
                             }
                         }))};
}

HotkeyService::Probe GnomeShellHotkeys::probeHotKey(std::uint32_t keyCode,
                                                    std::uint32_t modifiers) {
    const auto accel = acceleratorOf(keyCode, modifiers);
    if (!accel) {
        return Probe{hotkeystatus::noSuchKey, false, ""};
    }
    if (const auto held = HeldShortcutsRecord::heldByRunningProgram(record_.path())) {
        // Only the running program may ask the Shell: a combination it does not grab does
        // nothing when pressed.
        const auto it = held->find({keyCode, modifiers});
        const int status = it != held->end() ? it->second : hotkeystatus::noShell;
        return Probe{status, true, status == hotkeystatus::heldElsewhere ? holderOf(*accel) : ""};
    }
    // No running program: tried, and undone at once.
    const int status = add("probe", keyCode, modifiers, [] {}).status;
    return Probe{status, false, status == hotkeystatus::heldElsewhere ? holderOf(*accel) : ""};
}

std::string GnomeShellHotkeys::holderOf(const std::string& accelerator) const {
    return holderOf_ ? holderOf_(accelerator) : "";
}

int GnomeShellHotkeys::statusOf(const Shortcut& shortcut) const {
    if (!answers_) {
        return hotkeystatus::noShell;
    }
    const auto answer = answers_->find(grabNameOf(shortcut.accelerator));
    return answer != answers_->end() && answer->second == "ok" ? 0 : hotkeystatus::heldElsewhere;
}

void GnomeShellHotkeys::writeRecord() {
    HeldShortcutsRecord::Held holding;
    for (const auto& [name, shortcut] : shortcuts_) {
        holding[{shortcut.keyCode, shortcut.modifiers}] = statusOf(shortcut);
    }
    record_.write(holding);
}

std::string GnomeShellHotkeys::grabNameOf(const std::string& accelerator) const {
    for (const auto& [name, shortcut] : shortcuts_) {
        if (shortcut.accelerator == accelerator) {
            return name;
        }
    }
    return "";
}

std::optional<std::map<std::string, std::string>> GnomeShellHotkeys::push() {
    std::map<std::string, std::string> wanted;
    for (const auto& [name, shortcut] : shortcuts_) {
        if (grabNameOf(shortcut.accelerator) == name) {
            wanted[name] = shortcut.accelerator;
        }
    }
    answers_ = setAccelerators_ ? setAccelerators_(wanted) : std::nullopt;
    return answers_;
}

void GnomeShellHotkeys::pressed(const std::string& grabName) {
    const auto grabbed = shortcuts_.find(grabName);
    if (grabbed == shortcuts_.end()) {
        return;
    }
    const std::string accel = grabbed->second.accelerator;
    // A handler may drop shortcuts: the ones to call are picked first.
    std::vector<std::function<void()>> handlers;
    for (const auto& [name, shortcut] : shortcuts_) {
        if (shortcut.accelerator == accel && shortcut.onKeyDown) {
            handlers.push_back(shortcut.onKeyDown);
        }
    }
    for (const auto& handler : handlers) {
        handler();
    }
}

void GnomeShellHotkeys::grabAgain() {
    for (auto& [name, shortcut] : shortcuts_) {
        if (const auto key = keyName_ ? keyName_(shortcut.keyCode) : std::nullopt) {
            shortcut.accelerator = gnome::accelerator(shortcut.modifiers, *key).value_or("");
        }
    }
    push();
    writeRecord();
}

void GnomeShellHotkeys::shellLost() {
    answers_.reset();
    writeRecord();
}

} // namespace lumenveil
