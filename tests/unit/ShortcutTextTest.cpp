// How the menu shows a stored shortcut.
#include "controls/ShortcutText.h"

#include "platform/fake/FakeKeyboard.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using namespace carbon;

TEST(ShortcutText, ModifiersThenTheKeyAsTheLayoutTypesIt) {
    FakeKeyboardLayout layout;
    layout.keys[{3, false}] = "f";
    layout.keys[{29, false}] = "0";
    layout.keys[{16, false}] = "z"; // where a German layout has Z
    layout.keys[{41, false}] = "ö";
    struct Case {
        Shortcut shortcut;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{3, controlKey | optionKey}, "Ctrl+Alt+F"},
        {{29, controlKey | optionKey}, "Ctrl+Alt+0"},
        {{16, cmdKey}, "Meta+Z"},
        {{41, controlKey}, "Ctrl+ö"},
        // Shift with the equals key reads as plus; Shift elsewhere stays.
        {{24, controlKey | optionKey | shiftKey}, "Ctrl+Alt++"},
        {{27, controlKey | optionKey | shiftKey}, "Ctrl+Alt+Shift+-"},
        // Keys that type nothing have names.
        {{96, controlKey}, "Ctrl+F5"},
        {{123, optionKey}, "Alt+Left"},
        {{49, controlKey}, "Ctrl+Space"},
        // A key the layout does not have.
        {{7, controlKey}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortcutText(c.shortcut, layout), c.text)
            << c.shortcut.keyCode << " " << c.shortcut.modifiers;
    }
}

} // namespace
} // namespace lumenveil
