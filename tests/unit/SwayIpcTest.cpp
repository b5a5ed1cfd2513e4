#include "platform/wayland/sway/SwayIpc.h"

#include "platform/wayland/sway/SwayBindings.h"
#include "platform/wayland/sway/SwayTree.h"
#include "platform/wayland/sway/SwayWallpaper.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace lumenveil::sway {
namespace {

// Builds the 14 bytes in front of a payload by hand: the magic, then length and type as 4 bytes
// each in the machine's own byte order. Unlike encode, it can announce a length that no payload
// follows.
std::string header(std::uint32_t length, std::uint32_t type) {
    std::string bytes(kMagic);
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&type), 4);
    return bytes;
}

TEST(SwayIpc, MessagesArriveWholeHoweverTheStreamIsCut) {
    // A reply, an event and another reply back to back. The first has no payload, so it is
    // complete as soon as its header is; the top bit in 0x80000003 marks the second as an event.
    const std::string stream = encode(Request::getTree, "") + header(2, 0x80000003u) + "{}" +
                               encode(Request::runCommand, R"(["ok"])");
    MessageReader reader;
    std::vector<Message> messages;
    // One byte at a time: every cut falls somewhere.
    for (const char byte : stream) {
        // The view covers a single loop variable, so the reader has to keep its own copy of the
        // bytes until a message is whole.
        reader.feed(std::string_view(&byte, 1));
        while (auto message = reader.next()) {
            messages.push_back(std::move(*message));
        }
    }
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].type, 4u);
    EXPECT_EQ(messages[0].payload, "");
    EXPECT_TRUE(messages[1].isEvent());
    EXPECT_EQ(messages[1].type, static_cast<std::uint32_t>(Event::window));
    EXPECT_EQ(messages[1].payload, "{}");
    EXPECT_EQ(messages[2].payload, R"(["ok"])");
    EXPECT_FALSE(reader.broken());
}

TEST(SwayIpc, AForeignHeaderOrAHugeLengthSpoilsTheStream) {
    MessageReader foreign;
    // Six bytes of wrong magic and eight zeros make a full header, so the reader has enough to
    // judge and isn't just waiting for more.
    foreign.feed("i3-ipX" + std::string(8, '\0'));
    EXPECT_FALSE(foreign.next());
    EXPECT_TRUE(foreign.broken());

    MessageReader huge;
    // Only the header is fed, one byte over the limit. The length alone must break the stream,
    // before any payload arrives.
    huge.feed(header(MessageReader::kLargestPayload + 1, 4));
    EXPECT_FALSE(huge.next());
    EXPECT_TRUE(huge.broken()) << "nothing waits for a gigabyte";
}

// A file that can't be opened gives an empty string, which readTree turns into no result, so the
// caller's ASSERT_TRUE reports it.
std::string fixture(const char* name) {
    std::ifstream in(std::string(LUMENVEIL_TEST_DATA) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the order of the records, so that ElementsAre on the result checks the stacking as well as
// which windows are there.
std::vector<std::uint32_t> ids(const std::vector<WindowRecord>& records) {
    std::vector<std::uint32_t> result;
    for (const auto& r : records) {
        result.push_back(r.windowID);
    }
    return result;
}

// Captured from sway 1.7: a tiled window (7) and a floating one (6, focused, a title bar of 25
// with a border of 3) on workspace 1, a third window (5) on workspace 2, which no output shows.
TEST(SwayTree, VisibleWindowsFrontToBackWithTheirTitleBars) {
    const auto windows = readTree(fixture("sway-tree.json"), Point{0, 0});
    ASSERT_TRUE(windows);
    EXPECT_THAT(ids(windows->onScreen), ::testing::ElementsAre(6u, 7u));
    EXPECT_EQ(windows->focusedPID, 17000);
    EXPECT_EQ(windows->onScreen[0].bounds, (Rect{97, 95, 606, 428}));
    EXPECT_EQ(windows->onScreen[1].bounds, (Rect{0, 0, 1280, 800})) << "title bar included";
    EXPECT_EQ(windows->onScreen[1].bundleID, "lumenveil_bare_qt_window");
    EXPECT_EQ(windows->onScreen[1].pid, 17322);
    EXPECT_EQ(windows->running.size(), 3u) << "the hidden workspace's window runs too";
    std::vector<std::uint32_t> existing;
    for (const auto& window : windows->existing) {
        existing.push_back(window.windowID);
    }
    EXPECT_THAT(existing, ::testing::UnorderedElementsAre(5u, 6u, 7u))
        << "the hidden workspace's window exists: it is not closed";

    const auto moved = readTree(fixture("sway-tree.json"), Point{-1280, 0});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->onScreen[0].bounds.x, 97 + 1280) << "measured from the primary output";
}

TEST(SwayTree, FloatingWindowsStackAboveTiledOnesTheLastOnTop) {
    const auto windows = readTree(R"({"type": "root", "nodes": [{"type": "output", "nodes": [
        {"type": "workspace", "nodes": [
            {"type": "con", "id": 10, "pid": 100, "visible": true, "app_id": "a",
             "rect": {"x": 0, "y": 0, "width": 640, "height": 800}},
            {"type": "con", "id": 11, "pid": 101, "visible": true, "app_id": null,
             "window_properties": {"class": "XTerm"},
             "rect": {"x": 640, "y": 0, "width": 640, "height": 800}}],
         "floating_nodes": [
            {"type": "floating_con", "id": 12, "pid": 102, "visible": true,
             "rect": {"x": 100, "y": 100, "width": 300, "height": 200}},
            {"type": "floating_con", "id": 13, "pid": 103, "visible": true,
             "rect": {"x": 150, "y": 150, "width": 300, "height": 200}}]}]}]})",
                                  Point{0, 0});
    ASSERT_TRUE(windows);
    // Floating windows come in reverse tree order, 13 before 12, as the last one is drawn on top.
    // Without "focus" lists the tiled ones keep their tree order, 10 before 11.
    EXPECT_THAT(ids(windows->onScreen), ::testing::ElementsAre(13u, 12u, 10u, 11u));
    EXPECT_EQ(windows->onScreen[3].bundleID, "XTerm") << "an XWayland window's class";
    // No node in this tree has "focused" set, so there is no focused process to report.
    EXPECT_FALSE(windows->focusedPID);
}

// sway's full-screen flag sits on the container shown full screen (a view, or a split holding
// views); its sticky flag counts only on floating containers.
TEST(SwayTree, FullScreenAndStickyFloatingWindowsAreMarked) {
    const auto windows = readTree(R"({"type": "root", "nodes": [{"type": "output", "nodes": [
        {"type": "workspace", "nodes": [
            {"type": "con", "id": 10, "pid": 100, "visible": true, "fullscreen_mode": 1,
             "sticky": true},
            {"type": "con", "id": 11, "fullscreen_mode": 2, "nodes": [
                {"type": "con", "id": 12, "pid": 102, "visible": true, "fullscreen_mode": 0}]},
            {"type": "con", "id": 13, "pid": 103, "visible": true, "fullscreen_mode": 0}],
         "floating_nodes": [
            {"type": "floating_con", "id": 14, "pid": 104, "visible": true, "sticky": true},
            {"type": "floating_con", "id": 15, "sticky": true, "nodes": [
                {"type": "con", "id": 16, "pid": 106, "visible": true}]},
            {"type": "floating_con", "id": 17, "pid": 107, "visible": true,
             "sticky": false}]}]}]})",
                                  Point{0, 0});
    ASSERT_TRUE(windows);
    std::vector<std::string> marks;
    for (const auto& r : windows->onScreen) {
        marks.push_back(std::to_string(r.windowID) + (r.fullScreen ? "F" : "") +
                        (r.sticky ? "S" : ""));
    }
    EXPECT_THAT(marks, ::testing::ElementsAre("17", "16S", "14S", "10F", "12F", "13"));
}

// Tiled windows in the order they were last focused (sway's "focus" lists, nested), so that
// with a floating window focused the one worked in before it comes next.
TEST(SwayTree, TiledWindowsComeInTheOrderTheyWereFocused) {
    const auto windows = readTree(R"({"type": "root", "nodes": [{"type": "output", "nodes": [
        {"type": "workspace", "focus": [20, 12, 10], "nodes": [
            {"type": "con", "id": 10, "pid": 100, "visible": true},
            {"type": "con", "id": 12, "focus": [14, 13], "nodes": [
                {"type": "con", "id": 13, "pid": 103, "visible": true},
                {"type": "con", "id": 14, "pid": 104, "visible": true}]},
            {"type": "con", "id": 15, "pid": 105, "visible": true}],
         "floating_nodes": [
            {"type": "floating_con", "id": 20, "pid": 200, "visible": true,
             "focused": true}]}]}]})",
                                  Point{0, 0});
    ASSERT_TRUE(windows);
    // The floating 20 leads. The workspace's list then names 12, a container whose own list puts
    // 14 before 13, and after it 10. Window 15 is in no focus list, so it comes last.
    EXPECT_THAT(ids(windows->onScreen), ::testing::ElementsAre(20u, 14u, 13u, 10u, 15u));
}

// Two outputs side by side, the right one (listed last) focused: after its focused window come
// the windows of the output worked on last, then those of the other one, each by recency.
TEST(SwayTree, WindowsOfTheOutputFocusedLastComeBeforeTheOthers) {
    const auto windows = readTree(fixture("sway-tree-two-outputs.json"), Point{0, 0});
    ASSERT_TRUE(windows);
    EXPECT_THAT(ids(windows->onScreen), ::testing::ElementsAre(20u, 21u, 11u, 10u));
    EXPECT_EQ(windows->focusedPID, 1020);
}

// What lies over a window is sway's drawing order, not the list's: a floating window lies over
// the focused tiled one, the last floating window of a workspace over the others, and a later
// output's floating windows over an earlier one's, whichever output was focused last.
TEST(SwayTree, TheStackingIsSwaysDrawingOrder) {
    const auto windows = readTree(R"({"type": "root", "focus": [3, 4], "nodes": [
        {"type": "output", "id": 3, "nodes": [{"type": "workspace", "nodes": [
            {"type": "con", "id": 10, "pid": 100, "visible": true, "focused": true,
             "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}}],
         "floating_nodes": [
            {"type": "floating_con", "id": 12, "pid": 102, "visible": true,
             "rect": {"x": 100, "y": 100, "width": 300, "height": 200}},
            {"type": "floating_con", "id": 13, "pid": 103, "visible": true,
             "rect": {"x": 1200, "y": 150, "width": 300, "height": 200}}]}]},
        {"type": "output", "id": 4, "nodes": [{"type": "workspace", "nodes": [
            {"type": "con", "id": 20, "pid": 200, "visible": true,
             "rect": {"x": 1280, "y": 0, "width": 1280, "height": 800}}],
         "floating_nodes": [
            {"type": "floating_con", "id": 21, "pid": 201, "visible": true,
             "rect": {"x": 1250, "y": 300, "width": 300, "height": 200}}]}]}]})",
                                  Point{0, 0});
    ASSERT_TRUE(windows);
    EXPECT_THAT(ids(windows->onScreen), ::testing::ElementsAre(10u, 13u, 12u, 21u, 20u))
        << "the list puts the focused window first";
    std::vector<std::uint32_t> stacked;
    for (const auto& window : windows->stacking) {
        stacked.push_back(window.windowID);
    }
    EXPECT_THAT(stacked, ::testing::ElementsAre(21u, 13u, 12u, 10u, 20u));
    EXPECT_EQ(windows->stacking[1].bounds, (Rect{1200, 150, 300, 200}));
}

struct FocusedOutputCase {
    const char* label;
    std::string tree;
    std::optional<Rect> output;
};
class SwayFocusedOutput : public ::testing::TestWithParam<FocusedOutputCase> {};

TEST_P(SwayFocusedOutput, IsTheOutputWhoseWorkspaceHasTheFocus) {
    const auto windows = readTree(GetParam().tree, Point{-1280, 0});
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->focusedOutput, GetParam().output) << "in layout coordinates, unmoved";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwayFocusedOutput,
    ::testing::Values(
        FocusedOutputCase{"OneOutput", fixture("sway-tree.json"), Rect{0, 0, 1280, 800}},
        FocusedOutputCase{"TheRightOfTwo", fixture("sway-tree-two-outputs.json"),
                          Rect{1280, 0, 1280, 800}},
        // An empty workspace focused on the left output, the right one showing windows.
        FocusedOutputCase{"AnEmptyWorkspace", R"({"type": "root", "focus": [3, 4], "nodes": [
            {"type": "output", "id": 4, "name": "HEADLESS-2", "focus": [6],
             "rect": {"x": 1280, "y": 0, "width": 1280, "height": 800},
             "nodes": [{"type": "workspace", "id": 6, "nodes": [
                {"type": "con", "id": 20, "pid": 1020, "visible": true}]}]},
            {"type": "output", "id": 3, "name": "HEADLESS-1", "focus": [5],
             "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
             "nodes": [{"type": "workspace", "id": 5, "focused": true, "nodes": []}]}]})",
                          Rect{0, 0, 1280, 800}},
        FocusedOutputCase{"OnlyTheScratchpad", R"({"type": "root", "focus": [9], "nodes": [
            {"type": "output", "id": 9, "name": "__i3",
             "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}}]})",
                          std::nullopt}),
    [](const auto& param) { return std::string(param.param.label); });

// A text that isn't JSON, a top level that isn't an object and a top node that isn't the root give
// no result at all, while a bad node inside a proper tree costs only itself.
TEST(SwayTree, WhatIsNoTreeGivesNothingAndOddNodesAreSkipped) {
    EXPECT_FALSE(readTree("", Point{}));
    EXPECT_FALSE(readTree("[1, 2]", Point{}));
    EXPECT_FALSE(readTree(R"({"type": "output"})", Point{}));
    // Skipped are an id of 0, an id too large for 32 bits, a pid that isn't a number and a
    // "visible" that isn't a boolean. A malformed "rect" doesn't drop window 5, which stays with
    // empty bounds.
    const auto odd = readTree(R"({"type": "root", "nodes": [{"type": "workspace", "nodes": [
        {"id": 0, "pid": 5, "visible": true},
        {"id": 99999999999, "pid": 5, "visible": true},
        {"id": 3, "pid": "five", "visible": true},
        {"id": 4, "pid": 6, "visible": "yes", "nodes": 7},
        {"id": 5, "pid": 7, "visible": true, "rect": [1, 2]}]}]})",
                              Point{});
    ASSERT_TRUE(odd);
    EXPECT_THAT(ids(odd->onScreen), ::testing::ElementsAre(5u));
    EXPECT_EQ(odd->onScreen[0].bounds, Rect{});
}

} // namespace
} // namespace lumenveil::sway

namespace lumenveil::sway {
namespace {

// One key described both ways: "f" is what bindsym lines are compared with, 41 what bindcode lines
// are compared with.
const Combination kControlAltF{{"Alt", "Ctrl"}, "f", 41};

TEST(SwayBindings, TheConfigurationsOwnBindingIsFoundHoweverItIsWritten) {
    struct Case {
        const char* configuration;
        bool binds;
    };
    // The list type is spelled out because a loop can't deduce it from nested braces. Modifier
    // order, letter case, aliases such as Mod1 for Alt, and options don't matter, and a binding
    // inside a mode counts too. An additional modifier makes it a different binding. In the last
    // case $modifier must become Mod4 as a whole, although $mod is the start of its name.
    for (const Case& c : std::initializer_list<Case>{
             {"bindsym Ctrl+Mod1+f exec thunar", true},
             {"bindsym --release control+alt+F exec thunar", true},
             {"set $mod Mod1\nbindsym Ctrl+$mod+f fullscreen", true},
             {"bindcode Mod1+Ctrl+41 kill", true},
             {"mode resize {\n    bindsym Ctrl+Alt+f resize grow width\n}", true},
             {"# bindsym Ctrl+Alt+f exec thunar", false},
             {"bindsym Ctrl+Shift+Alt+f exec thunar", false},
             {"bindsym Ctrl+Alt+g exec thunar", false},
             {"bindcode Ctrl+Alt+42 kill", false},
             {"set $modifier Mod4\nset $mod Mod1\nbindsym Ctrl+$modifier+f kill", false},
         }) {
        EXPECT_EQ(configurationBinds(c.configuration, kControlAltF), c.binds) << c.configuration;
    }
}

// The files a configuration includes bind as its own text does: a glob named through a
// variable, a path relative to the file that includes it, a variable set in the main file used
// in an included one; a file included again (here, the main file) is read once.
TEST(SwayBindings, BindingsInIncludedFilesAreFoundAsSwayReadsThem) {
    char scratch[] = "/tmp/lumenveil-sway-includes-XXXXXX";
    ASSERT_TRUE(::mkdtemp(scratch));
    const std::filesystem::path directory(scratch);
    std::filesystem::create_directories(directory / "conf.d");
    std::filesystem::create_directories(directory / "more");
    const std::string main = "set $mod Mod1\n"
                             "set $parts conf.d\n"
                             "include $parts/*.conf\n"
                             "# include more/commented\n";
    std::ofstream(directory / "config") << main;
    std::ofstream(directory / "conf.d" / "a.conf") << "bindsym Ctrl+Alt+f exec foot\n"
                                                      "include ../config\n"
                                                      "include ../more/c\n";
    std::ofstream(directory / "conf.d" / "b.conf") << "bindsym Ctrl+$mod+j exec foot\n";
    std::ofstream(directory / "more" / "c") << "bindsym Ctrl+Alt+g exec foot\n";
    std::ofstream(directory / "more" / "commented") << "bindsym Ctrl+Alt+h exec foot\n";
    const std::string whole = withIncludes(main, directory / "config");
    struct Case {
        const char* keysym;
        bool binds;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"f", true}, {"g", true}, {"j", true}, {"h", false}, {"k", false}}) {
        EXPECT_EQ(configurationBinds(whole, Combination{{"Alt", "Ctrl"}, c.keysym, 0}), c.binds)
            << c.keysym << " in\n"
            << whole;
    }
    std::filesystem::remove_all(directory);
}

// The argument uses sway's modifier names, Mod1 for Alt and Mod4 for Super, in the order the
// combination lists them. An empty key name selects bindcode with the number.
TEST(SwayBindings, BoundByNameWhereTheKeyHasOneElseByCode) {
    EXPECT_EQ(bindingWords(kControlAltF).verb, "bindsym");
    EXPECT_EQ(bindingWords(kControlAltF).argument, "Mod1+Ctrl+f");
    const auto byCode = bindingWords(Combination{{"Shift", "Super"}, "", 183});
    EXPECT_EQ(byCode.verb, "bindcode");
    EXPECT_EQ(byCode.argument, "Shift+Mod4+183");
}

} // namespace
} // namespace lumenveil::sway

namespace lumenveil::sway {
namespace {

TEST(SwayWallpaper, TheOutputsOwnLineWinsOverTheOneForEveryOutput) {
    const std::string configuration =
        "output * bg /usr/share/backgrounds/sway/Sway_Wallpaper_Blue_1920x1080.png fill\n"
        "# output HDMI-A-1 bg /commented.png fit\n"
        "output HDMI-A-1 bg \"~/Pictures/my lake.jpg\" fit #203040\n"
        "output DP-2 background /tiles.png tile\n"
        "output DP-3 bg /nonsense.png sideways\n";
    const auto hdmi = backgroundFor(configuration, "HDMI-A-1", "/home/ann");
    ASSERT_TRUE(hdmi);
    // The quotes keep the space in the path, and the leading ~ is replaced by the home directory
    // passed in.
    EXPECT_EQ(hdmi->path, "/home/ann/Pictures/my lake.jpg");
    EXPECT_EQ(hdmi->options.scaling, 3);
    EXPECT_EQ(hdmi->options.allowClipping, false);
    ASSERT_TRUE(hdmi->options.fillColor);
    EXPECT_NEAR(hdmi->options.fillColor->red, 0x20 / 255.0, 1e-9);

    EXPECT_EQ(backgroundFor(configuration, "DP-2", "")->options.tiled, true);
    const auto other = backgroundFor(configuration, "DP-3", "");
    ASSERT_TRUE(other) << "an unknown mode leaves the line for every output";
    // "sideways" is no known mode, so DP-3's own line is dropped and the * line applies, whose
    // fill mode allows clipping where fit does not.
    EXPECT_EQ(other->path, "/usr/share/backgrounds/sway/Sway_Wallpaper_Blue_1920x1080.png");
    EXPECT_EQ(other->options.allowClipping, true);
    // An output line that sets something other than a background yields nothing.
    EXPECT_FALSE(backgroundFor("output HDMI-A-1 mode 1920x1080", "HDMI-A-1", ""));
}

} // namespace
} // namespace lumenveil::sway
