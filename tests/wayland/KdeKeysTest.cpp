// Keys on KDE: the combination KWin matches for a stored shortcut, and the keyboard names
// Plasma's settings give KWin.
#include "platform/Keyboard.h"
#include "platform/wayland/kwin/KGlobalAccelHotkeys.h"
#include "platform/wayland/kwin/KdeKeyboardLayout.h"

#include <Qt>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

namespace lumenveil {
namespace {

// The stored shortcut's modifier bits. The cases expect control to become Qt's CTRL, option ALT
// and cmdKey META.
constexpr std::uint32_t kControlOption = carbon::controlKey | carbon::optionKey;

TEST(KdeKeys, TheCombinationIsTheOneKWinMatches) {
    struct Case {
        std::uint32_t keysym;
        // What the key types with Shift held, or nothing if it has no such symbol. It matters only
        // when the modifiers include Shift: "=" with Shift gives plus, and without it stays "=".
        std::optional<std::uint32_t> shifted;
        std::uint32_t modifiers;
        // Empty where no combination can be made, as for a Shift key on its own.
        std::optional<int> combination;
    };
    const int ctrlAlt = int(Qt::CTRL) | int(Qt::ALT);
    // The keypad's plus is expected as the ordinary plus, with no keypad modifier added.
    const Case cases[] = {
        // Letters in capitals, Shift kept with them.
        {XKB_KEY_f, XKB_KEY_F, kControlOption, Qt::Key_F | ctrlAlt},
        {XKB_KEY_f, XKB_KEY_F, kControlOption | carbon::shiftKey,
         Qt::Key_F | ctrlAlt | int(Qt::SHIFT)},
        // Shift with "=" types "+": KWin sees the plus, without Shift.
        {XKB_KEY_equal, XKB_KEY_plus, kControlOption | carbon::shiftKey, Qt::Key_Plus | ctrlAlt},
        {XKB_KEY_equal, XKB_KEY_plus, kControlOption, Qt::Key_Equal | ctrlAlt},
        {XKB_KEY_KP_Add, XKB_KEY_KP_Add, kControlOption, Qt::Key_Plus | ctrlAlt},
        {XKB_KEY_0, XKB_KEY_parenright, kControlOption, Qt::Key_0 | ctrlAlt},
        {XKB_KEY_adiaeresis, XKB_KEY_Adiaeresis, carbon::cmdKey,
         Qt::Key_Adiaeresis | int(Qt::META)},
        // Keys that type nothing keep Shift.
        {XKB_KEY_F5, std::nullopt, carbon::shiftKey, Qt::Key_F5 | int(Qt::SHIFT)},
        {XKB_KEY_Left, XKB_KEY_Left, kControlOption, Qt::Key_Left | ctrlAlt},
        {XKB_KEY_Shift_L, std::nullopt, kControlOption, std::nullopt},
    };
    for (const auto& c : cases) {
        // The failing key's symbol is printed in hexadecimal, as the xkbcommon header lists them.
        EXPECT_EQ(kde::qtCombination(c.keysym, c.shifted, c.modifiers), c.combination)
            << std::hex << c.keysym;
    }
}

TEST(KdeKeys, PlasmasKeyboardSettingsCountOnlyWhenInUse) {
    // The variants pair up with the layouts by position: "de,us" with "nodeadkeys," gives de its
    // variant and us none, so the trailing comma must survive. The fr under [Other] must not leak
    // in.
    EXPECT_EQ(kde::keyboardNames("[Layout]\nDisplayNames=,\nLayoutList=de,us\nModel=pc105\n"
                                 "Options=grp:alt_shift_toggle\nUse=true\nVariantList=nodeadkeys,"
                                 "\n\n[Other]\nLayoutList=fr\n"),
              (xkb::Names{"", "pc105", "de,us", "nodeadkeys,", "grp:alt_shift_toggle"}));
    // A layout is listed here, so it is the Use entry alone that has to discard it.
    EXPECT_EQ(kde::keyboardNames("[Layout]\nLayoutList=de\nUse=false\n"), xkb::Names{});
    EXPECT_EQ(kde::keyboardNames(""), xkb::Names{});
}

} // namespace
} // namespace lumenveil
