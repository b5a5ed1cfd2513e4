#include "controls/ShortcutText.h"

#include "platform/Keyboard.h"

#include <array>
#include <utility>

namespace lumenveil {
namespace {

// Compared as a key code, so the plus rule below applies without asking the layout.
constexpr std::uint32_t kEqualsKeyCode = 24;

// Keys that type no text, by Carbon key code, with the names key sequences use for them.
constexpr std::array<std::pair<std::uint32_t, const char*>, 27> kNamedKeys{{
    {36, "Return"}, {48, "Tab"},  {49, "Space"}, {51, "Backspace"}, {53, "Esc"},   {117, "Del"},
    {115, "Home"},  {119, "End"}, {116, "PgUp"}, {121, "PgDown"},   {123, "Left"}, {124, "Right"},
    {125, "Down"},  {126, "Up"},  {122, "F1"},   {120, "F2"},       {99, "F3"},    {118, "F4"},
    {96, "F5"},     {97, "F6"},   {98, "F7"},    {100, "F8"},       {101, "F9"},   {109, "F10"},
    {103, "F11"},   {111, "F12"}, {76, "Enter"},
}};

std::optional<std::string> keyName(std::uint32_t keyCode, KeyboardLayout& layout) {
    for (const auto& [code, name] : kNamedKeys) {
        if (code == keyCode) {
            return std::string(name);
        }
    }
    auto text = layout.translate(static_cast<int>(keyCode), false);
    // Control characters and the space are no usable names. The cast keeps bytes of 0x80 and
    // above, as in UTF-8 letters, from counting as negative where char is signed.
    if (!text || text->empty() || static_cast<unsigned char>(text->front()) < 0x21) {
        return std::nullopt;
    }
    // Only a single ASCII letter is raised: "f" becomes "F", while a letter of several bytes stays
    // as the layout gave it.
    if (text->size() == 1 && text->front() >= 'a' && text->front() <= 'z') {
        text->front() = static_cast<char>(text->front() - 'a' + 'A');
    }
    return text;
}

} // namespace

std::optional<std::string> shortcutText(const Shortcut& shortcut, KeyboardLayout& layout) {
    std::uint32_t modifiers = shortcut.modifiers;
    std::optional<std::string> key;
    if (shortcut.keyCode == kEqualsKeyCode && (modifiers & carbon::shiftKey) != 0) {
        key = "+";
        modifiers &= ~carbon::shiftKey;
    } else {
        key = keyName(shortcut.keyCode, layout);
    }
    if (!key) {
        return std::nullopt;
    }
    std::string text;
    for (const char* name :
         carbon::namesOf<const char*>(modifiers, {"Ctrl+", "Alt+", "Shift+", "Meta+"})) {
        text += name;
    }
    return text + *key;
}

const std::vector<std::pair<std::string, std::string>>& shortcutTitles() {
    static const std::vector<std::pair<std::string, std::string>> titles{
        {"toggleAll", "Turn All Off / Turn On"},  {"toggleDimming", "Toggle dimming"},
        {"toggleFocusMode", "Toggle Focus mode"}, {"increaseStrength", "Increase dimming"},
        {"decreaseStrength", "Decrease dimming"}, {"pinActiveWindow", "Pin active window"}};
    return titles;
}

std::string shortcutTitle(const std::string& name) {
    for (const auto& [known, title] : shortcutTitles()) {
        if (known == name) {
            return title;
        }
    }
    const std::string alias = "strengthAlias.";
    if (name.rfind(alias, 0) == 0) {
        // The digit must be followed by a dot: "strengthAlias.1.x" increases, while
        // "strengthAlias.10.x" compares "10" with "1." and decreases, as does any other ending.
        const bool increase = name.compare(alias.size(), 2, "1.") == 0;
        return std::string(increase ? "Increase" : "Decrease") + " dimming (second key)";
    }
    return name;
}

} // namespace lumenveil
