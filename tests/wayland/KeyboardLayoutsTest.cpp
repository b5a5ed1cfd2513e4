// What a key types on each Wayland desktop, learnt from what that desktop says of its keyboard:
// the same character for the same key everywhere, in the first layout, in the second, and where
// the desktop's layout does not compile or xkbcommon has no layout data at all.
#include "platform/linux/KeyCodes.h"
#include "platform/linux/KeymapHolder.h"
#include "platform/wayland/gnome/GnomeKeyboardLayout.h"
#include "platform/wayland/kwin/KdeKeyboardLayout.h"
#include "platform/wayland/sway/SwayKeyboardLayout.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <xkbcommon/xkbcommon.h>

namespace lumenveil {
namespace {

// What a desktop says: its layouts by name ("de,us") and which one is active.
struct Desktop {
    const char* name;
    std::function<void(KeymapHolder&, const std::string& layouts, std::uint32_t active)> tell;
};

void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

const Desktop kSway{
    "sway", [](KeymapHolder& keymap, const std::string& layouts, std::uint32_t active) {
        sway::useKeyboard(
            keymap, sway::keyboardSettings("input * xkb_layout " + layouts, "/etc/sway/config"),
            sway::activeLayoutIndex(
                R"([{"identifier": "1:1:kbd", "type": "keyboard",
                                                   "xkb_active_layout_index": )" +
                std::to_string(active) + "}]"));
    }};

const Desktop kKde{
    "KDE", [](KeymapHolder& keymap, const std::string& layouts, std::uint32_t active) {
        kde::useKeyboard(keymap, "[Layout]\nLayoutList=" + layouts + "\nUse=true\n", active);
    }};

// GNOME names its sources one by one; the active one heads the recently used list.
const Desktop kGnome{"GNOME",
                     [](KeymapHolder& keymap, const std::string& layouts, std::uint32_t active) {
                         gnome::InputSources sources;
                         for (std::size_t start = 0; start <= layouts.size();) {
                             const auto comma = std::min(layouts.find(',', start), layouts.size());
                             sources.emplace_back("xkb", layouts.substr(start, comma - start));
                             start = comma + 1;
                         }
                         gnome::useKeyboard(keymap, sources, {sources.at(active)}, {});
                     }};

class KeyboardLayouts : public ::testing::TestWithParam<Desktop> {
protected:
    static bool hasLayoutData() {
        std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
            xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
        xkb_keymap* german = xkb::compileKeymap(context.get(), xkb::Names{"", "", "de", "", ""});
        xkb_keymap_unref(german);
        return german != nullptr;
    }
};

// The key right of P types "+" on the German layout and "]" on the US one; the key right of T
// types "z" and "y".
struct Typed {
    const char* layouts;
    std::uint32_t active;
    const char* plain;
    const char* shifted;
    const char* letter;
};

TEST_P(KeyboardLayouts, AKeyTypesWhatTheActiveLayoutSaysAndTheUsLayoutWithoutOne) {
    if (!hasLayoutData()) {
        GTEST_SKIP() << "no XKB layout data (xkb-data)";
    }
    const std::uint32_t rightOfP = *carbonKeyForEvdevCode(27);
    const std::uint32_t rightOfT = *carbonKeyForEvdevCode(21);
    const Typed cases[] = {
        {"de,us", 0, "+", "*", "z"},
        {"de,us", 1, "]", "}", "y"},
        // A layout xkbcommon does not know compiles no keymap: the US layout's keys.
        {"nosuchlayout", 0, "]", "}", "y"},
    };
    for (const auto& c : cases) {
        KeymapHolder keymap;
        GetParam().tell(keymap, c.layouts, c.active);
        const std::string where = std::string(c.layouts) + " #" + std::to_string(c.active);
        EXPECT_EQ(keymap.text(rightOfP, false), c.plain) << where;
        EXPECT_EQ(keymap.text(rightOfP, true), c.shifted) << where;
        EXPECT_EQ(keymap.text(rightOfT, false), c.letter) << where;
        EXPECT_EQ(keymap.keysym(rightOfP, true), xkb_utf32_to_keysym(std::uint32_t(c.shifted[0])))
            << where;
    }
}

// A switch is told, and the keys follow it.
TEST_P(KeyboardLayouts, ASwitchOfLayoutChangesWhatTheKeysType) {
    if (!hasLayoutData()) {
        GTEST_SKIP() << "no XKB layout data (xkb-data)";
    }
    const std::uint32_t rightOfP = *carbonKeyForEvdevCode(27);
    KeymapHolder keymap;
    GetParam().tell(keymap, "de,us", 0);
    ASSERT_EQ(keymap.keysymName(rightOfP), "plus");
    GetParam().tell(keymap, "de,us", 1);
    EXPECT_EQ(keymap.keysymName(rightOfP), "bracketright");
    EXPECT_EQ(keymap.text(rightOfP, false), "]");
}

// Without xkbcommon's layout data nothing compiles, the US layout's own either: keys type what
// our table of that layout says.
TEST_P(KeyboardLayouts, WithoutLayoutDataKeysTypeWhatTheUsLayoutTypes) {
    const auto empty = std::filesystem::path(::testing::TempDir()) / "no-xkb-data";
    std::filesystem::create_directories(empty);
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name :
         {"XKB_CONFIG_ROOT", "XKB_CONFIG_EXTRA_PATH", "HOME", "XDG_CONFIG_HOME"}) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::setenv(name, empty.c_str(), 1);
    }
    {
        KeymapHolder keymap;
        GetParam().tell(keymap, "de,us", 0);
        EXPECT_EQ(keymap.desktopKeymap(), nullptr);
        const std::uint32_t rightOfP = *carbonKeyForEvdevCode(27);
        EXPECT_EQ(keymap.text(rightOfP, false), "]");
        EXPECT_EQ(keymap.text(rightOfP, true), "}");
        EXPECT_EQ(keymap.keysymName(rightOfP), "bracketright");
        EXPECT_EQ(keymap.keysym(rightOfP, false),
                  std::optional<std::uint32_t>(XKB_KEY_bracketright));
        EXPECT_EQ(keymap.keysym(rightOfP, true), std::optional<std::uint32_t>(XKB_KEY_braceright));
    }
    for (const auto& [name, value] : saved) {
        value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, KeyboardLayouts, ::testing::Values(kSway, kKde, kGnome),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace lumenveil
