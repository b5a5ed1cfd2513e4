// The keyboard layout of a sway session: the names its configuration gives the keyboards,
// the layout GET_INPUTS says is active, and what the keys type in the keymap compiled from them.
#include "platform/wayland/sway/SwayKeyboardLayout.h"

#include "platform/linux/KeyCodes.h"
#include "platform/linux/XkbKeys.h"
#include "platform/wayland/sway/SwayBindings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <xkbcommon/xkbcommon.h>

namespace lumenveil {
namespace {

TEST(SwayKeyboardNames, EveryKeyboardsSettingCountsInOrderOnALineOrInABlock) {
    struct Case {
        const char* configuration;
        sway::KeyboardNames names;
        std::filesystem::path keymapFile = {};
    };
    const Case cases[] = {
        {"", {}},
        {"input * xkb_layout de", {"", "", "de", "", ""}},
        {"input type:keyboard {\n  xkb_layout \"de,us\"\n  xkb_variant nodeadkeys\n"
         "  xkb_options grp:alt_shift_toggle\n}\n",
         {"", "", "de,us", "nodeadkeys", "grp:alt_shift_toggle"}},
        // A later line wins; a block of another kind and a comment set nothing.
        {"input * xkb_layout us\ninput 1:1:AT_Translated_Set_2_keyboard xkb_layout fr\n"
         "# input * xkb_layout ru\nmode resize {\n  xkb_layout ru\n}\n",
         {"", "", "fr", "", ""}},
        {"input * {\n xkb_model pc105\n}\nxkb_layout ru\n", {"", "pc105", "", "", ""}},
        // A keymap file beside the names, found from the main file's directory or home.
        {"input * xkb_layout de\ninput type:keyboard {\n  xkb_file keymaps/de.xkb\n}\n",
         {"", "", "de", "", ""},
         "/etc/sway/keymaps/de.xkb"},
        {"input * xkb_file /usr/share/k.xkb", {}, "/usr/share/k.xkb"},
        {"input * xkb_file \"~/k b.xkb\"", {}, "/home/someone/k b.xkb"},
        {"input * xkb_file /k.xkb\ninput * xkb_file -", {}, ""},
    };
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    ::setenv("HOME", "/home/someone", 1);
    for (const auto& c : cases) {
        const auto settings = sway::keyboardSettings(c.configuration, "/etc/sway/config");
        EXPECT_EQ(settings.names, c.names) << c.configuration;
        EXPECT_EQ(settings.keymapFile, c.keymapFile) << c.configuration;
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

// A keymap file named in an included file is what the keys type by, whatever the names say.
TEST(SwayKeyboardNames, AKeymapFileNamedInAnIncludedFileIsCompiled) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    const xkb_rule_names german{nullptr, nullptr, "de", nullptr, nullptr};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> source(
        xkb_keymap_new_from_names(context.get(), &german, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!source) {
        GTEST_SKIP() << "no XKB layout data (xkb-data)";
    }
    const auto directory = std::filesystem::path(::testing::TempDir()) / "sway-xkb-file";
    std::filesystem::create_directories(directory);
    {
        std::unique_ptr<char, decltype(&std::free)> text(
            xkb_keymap_get_as_string(source.get(), XKB_KEYMAP_FORMAT_TEXT_V1), std::free);
        std::ofstream(directory / "de.xkb") << text.get();
        std::ofstream(directory / "keyboard") << "input * xkb_file de.xkb\n";
    }
    const auto main = directory / "config";
    const auto settings = sway::keyboardSettings(
        sway::withIncludes("input * xkb_layout us\ninclude keyboard\n", main), main);
    ASSERT_EQ(settings.keymapFile, directory / "de.xkb");
    KeymapHolder keymap;
    ASSERT_TRUE(sway::useKeyboard(keymap, settings, 0));
    EXPECT_EQ(keymap.text(*carbonKeyForEvdevCode(27), false), "+");
    // A file that cannot be read keeps the keymap there was.
    EXPECT_FALSE(sway::useKeyboard(keymap, {{}, directory / "missing.xkb"}, 0));
    EXPECT_EQ(keymap.text(*carbonKeyForEvdevCode(27), false), "+");
    std::filesystem::remove_all(directory);
}

TEST(SwayKeyboardNames, TheActiveLayoutIsTheFirstRealKeyboards) {
    EXPECT_EQ(sway::activeLayoutIndex(R"([
        {"identifier": "0:0:wlr_virtual_keyboard_v1", "type": "keyboard",
         "xkb_active_layout_index": 0},
        {"identifier": "1:1:mouse", "type": "pointer"},
        {"identifier": "1:1:AT_Translated_Set_2_keyboard", "type": "keyboard",
         "xkb_active_layout_index": 1}])"),
              1u);
    EXPECT_EQ(sway::activeLayoutIndex("[]"), 0u);
    EXPECT_EQ(sway::activeLayoutIndex("not json"), 0u);
}

// On the German layout "+" has a key of its own, where the US layout has "]"; in its second
// layout (here US) the same key types "]" again.
TEST(XkbKeys, AKeyTypesAndIsNamedAsTheLayoutSays) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    const xkb_rule_names names{nullptr, nullptr, "de,us", nullptr, nullptr};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!keymap) {
        GTEST_SKIP() << "no XKB layout data (xkb-data)";
    }
    const std::uint32_t rightBracket = *carbonKeyForEvdevCode(27);
    EXPECT_EQ(xkb::keyText(keymap.get(), 0, rightBracket, false), "+");
    EXPECT_EQ(xkb::keyText(keymap.get(), 0, rightBracket, true), "*");
    EXPECT_EQ(xkb::keysymName(keymap.get(), 0, rightBracket), "plus");
    EXPECT_EQ(xkb::keysymName(keymap.get(), 1, rightBracket), "bracketright");
    const std::uint32_t y = *carbonKeyForEvdevCode(21);
    EXPECT_EQ(xkb::keyText(keymap.get(), 0, y, false), "z") << "QWERTZ";
    EXPECT_EQ(xkb::keyText(keymap.get(), 0, 0xFFFF, false), std::nullopt);
}

} // namespace
} // namespace lumenveil
