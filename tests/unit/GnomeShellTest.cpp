// What the program hands our GNOME Shell extension: the panels' changes, one message a turn of
// the main loop, and the shortcuts' accelerators, one grab per combination; which form of the
// extension a Shell runs, and what the user is told when a Shell refuses it.
#include "TestSupport.h"
#include "platform/fake/FakeBackgroundWork.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/wayland/gnome/GnomeShellExtension.h"
#include "platform/wayland/gnome/GnomeShellHotkeys.h"
#include "platform/wayland/gnome/ShellPanels.h"

#include <cctype>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ostream>

namespace lumenveil {
namespace {

using Json = nlohmann::json;

class ShellPanelsTest : public ::testing::Test {
protected:
    ShellPanelFactory::Hooks hooks() {
        return {[this](const std::string& changes) { sent.push_back(Json::parse(changes)); },
                [this](const Image& picture) {
                    written.push_back({picture.width, picture.height});
                    return "/run/picture-" + std::to_string(++pictures);
                },
                [this](const std::string& file) { dropped.push_back(file); },
                [this](const std::string& text, double scale) {
                    hudScales.push_back(scale);
                    Image picture;
                    picture.width = static_cast<int>(HudPanel::kWidth * scale);
                    picture.height = static_cast<int>(HudPanel::kHeight * scale);
                    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height,
                                          0xFF000000u);
                    hudTexts.push_back(text);
                    return picture;
                },
                [this](const Rect&) { return monitor; },
                [](std::uint32_t windowID) { return "w" + std::to_string(windowID); }};
    }
    static PanelContent imageContent() {
        PanelContent content;
        auto image = std::make_shared<Image>();
        image->width = 2;
        image->height = 2;
        image->pixels.assign(4, 0xFF336699u);
        content.image = image;
        return content;
    }

    FakeMainLoop loop;
    FakeBackgroundWork work{loop};
    // Screens 1000 × 800: a panel's frame is flipped to the Shell's top-left origin.
    ShellPanelFactory factory{loop, work,
                              [] {
                                  return DesktopCoordinates{Rect{0, 0, 1000, 800}};
                              },
                              hooks()};
    std::vector<Json> sent;
    int pictures = 0;
    std::vector<std::pair<int, int>> written;
    std::vector<std::string> dropped;
    std::vector<double> hudScales;
    std::vector<std::string> hudTexts;
    std::optional<ShellPanelFactory::Monitor> monitor;
};

TEST_F(ShellPanelsTest, ChangesOfOneTurnGoInOneMessageWithTheHolesAsStageRectangles) {
    auto panel = factory.createPanel(PanelKind::focus, Rect{0, 0, 1000, 800}, 1);
    PanelContent content;
    content.background = Color{0.1, 0.1, 0.1, 1};
    panel->setContent(content);
    // The mask is measured from the top already, unlike the frame: the hole's y of 50 leaves a
    // band 50 high above it, where a flipped y would leave 650.
    panel->setMask(Region::fromRect(Rect{0, 0, 1000, 800}) -
                   Region::fromRect(Rect{100, 50, 200, 100}));
    panel->setAlpha(0.45);
    panel->orderFront();
    ASSERT_TRUE(sent.empty()) << "nothing goes before the turn ends";
    loop.runUntilIdle();
    ASSERT_EQ(sent.size(), 1u);
    const Json& state = sent[0]["panels"][0];
    EXPECT_EQ(state["kind"], "focus");
    EXPECT_EQ(state["shown"], true);
    EXPECT_EQ(state["frame"], Json::array({0.0, 0.0, 1000.0, 800.0}));
    // One rectangle lies above the hole, one on either side of it and one below, the topmost
    // coming first.
    EXPECT_EQ(state["rects"].size(), 4u) << "the frame around one hole";
    EXPECT_EQ(state["rects"][0], Json::array({0.0, 0.0, 1000.0, 50.0}));
    EXPECT_DOUBLE_EQ(state["alpha"].get<double>(), 0.45);
    // The colour keeps its own alpha of 1; the panel's 0.45 travels apart from it, so a fade need
    // not touch the colour.
    EXPECT_EQ(state["color"][3], 1.0);

    // A later change carries no alpha: the Shell keeps the one it has, a fade included.
    panel->setMask(std::nullopt);
    loop.runUntilIdle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1]["panels"][0].contains("alpha"));
    // Having no mask means the whole panel is drawn, so a single rectangle of the full frame goes
    // out, not an empty list.
    EXPECT_EQ(sent[1]["panels"][0]["rects"], Json::array({Json::array({0.0, 0.0, 1000.0, 800.0})}));
}

TEST_F(ShellPanelsTest, AFadeIsSentOnceAndItsCompletionFollowsItsEnd) {
    auto panel = factory.createPanel(PanelKind::backgroundDim, Rect{0, 600, 400, 200}, 1);
    panel->orderFront();
    bool done = false;
    // The message carries the fade's target and its length in milliseconds, 0.25 s becoming 250,
    // so the Shell can run the animation without a message for every step.
    panel->animateAlpha(0.6, 0.25, [&] { done = true; });
    loop.runUntilIdle();
    const Json& state = sent.back()["panels"][0];
    EXPECT_EQ(state["kind"], "dim");
    // The flip is 800 - (600 + 200) = 0: a panel whose upper edge touches the top of the screen
    // gets y 0.
    EXPECT_EQ(state["frame"], Json::array({0.0, 0.0, 400.0, 200.0})) << "flipped to the top";
    // The starting alpha goes along with the fade; a dim panel begins transparent, while a border
    // begins at 1.
    EXPECT_EQ(state["alpha"], 0.0);
    EXPECT_EQ(state["fade"]["to"], 0.6);
    EXPECT_EQ(state["fade"]["ms"], 250.0);
    // Goes past the 0.25 s. No answer from the Shell is fed in, so the completion has to come from
    // the program's own loop.
    loop.advance(0.3);
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(panel->alpha(), 0.6);
}

TEST_F(ShellPanelsTest, APictureIsWrittenOnceAndDroppedWithItsPanel) {
    auto panel = factory.createPanel(PanelKind::focus, Rect{0, 0, 40, 30}, 1);
    panel->setContent(imageContent());
    panel->orderFront();
    panel->setMask(Region::fromRect(Rect{0, 0, 20, 30}));
    loop.runUntilIdle();
    EXPECT_EQ(pictures, 1) << "a new hole keeps the picture";
    EXPECT_EQ(sent.back()["panels"][0]["picture"], "/run/picture-1");
    EXPECT_TRUE(sent.back()["panels"][0]["color"].is_null());
    panel.reset();
    loop.runUntilIdle();
    EXPECT_EQ(dropped, std::vector<std::string>{"/run/picture-1"});
    EXPECT_EQ(sent.back()["removed"], Json::array({1}));
}

// The main loop never draws or writes a picture: both wait for the background work, the panel
// meanwhile showing the picture it had; a picture superseded before it was written is dropped.
TEST_F(ShellPanelsTest, PicturesAreDrawnAndWrittenOnTheBackgroundWork) {
    work.holding = true;
    auto panel = factory.createPanel(PanelKind::focus, Rect{0, 0, 40, 30}, 1);
    panel->setContent(imageContent());
    panel->orderFront();
    loop.runUntilIdle();
    EXPECT_EQ(pictures, 0) << "nothing written on the main loop";
    ASSERT_EQ(work.waiting(), 1u);
    EXPECT_EQ(sent.back()["panels"][0]["picture"], "");
    work.finishAll();
    loop.runUntilIdle();
    EXPECT_EQ(sent.back()["panels"][0]["picture"], "/run/picture-1");

    PanelContent tinted = imageContent();
    tinted.tint = Color{0, 0, 0, 0.5};
    panel->setContent(tinted);
    loop.runUntilIdle();
    EXPECT_EQ(sent.back()["panels"][0]["picture"], "/run/picture-1") << "kept until the next";
    tinted.tint = Color{0, 0, 0, 0.6};
    panel->setContent(tinted);
    loop.runUntilIdle();
    ASSERT_EQ(work.waiting(), 2u);
    work.finishAll();
    loop.runUntilIdle();
    EXPECT_EQ(sent.back()["panels"][0]["picture"], "/run/picture-3");
    EXPECT_EQ(dropped, (std::vector<std::string>{"/run/picture-2", "/run/picture-1"}))
        << "the superseded picture and the one replaced";
}

// Where the stage is in device pixels, a picture has the monitor's pixels, not the panel's
// scale's: a panel of 40 × 30 at scale 2 is a picture of 40 × 30.
TEST_F(ShellPanelsTest, APictureHasTheStagesOwnDensity) {
    for (const auto& [scale, size] : {std::pair{ShellStageScale{2, 1}, std::pair{40, 30}},
                                      std::pair{ShellStageScale{1, 2}, std::pair{80, 60}}}) {
        monitor = ShellPanelFactory::Monitor{Rect{0, 0, 1000, 800}, scale};
        written.clear();
        auto panel = factory.createPanel(PanelKind::desktopCover, Rect{0, 0, 40, 30}, 2);
        panel->setContent(imageContent());
        panel->orderFront();
        loop.runUntilIdle();
        EXPECT_EQ(written, (std::vector<std::pair<int, int>>{size}));
    }
}

// The strength display is drawn with the pixels the monitor has to a point: where the stage is
// in device pixels it is also as much larger on the stage, and keeps its place, centred 80
// points above the bottom edge.
struct HudCase {
    const char* label;
    ShellStageScale scale;
    Rect frame;
    double pictureScale;
};
void PrintTo(const HudCase& c, std::ostream* out) {
    *out << c.label;
}
class ShellHudScale : public ShellPanelsTest, public ::testing::WithParamInterface<HudCase> {};

TEST_P(ShellHudScale, TheStrengthDisplayIsDrawnAtTheMonitorsScale) {
    monitor = ShellPanelFactory::Monitor{Rect{0, 0, 1000, 800}, GetParam().scale};
    auto hud = factory.createHudPanel();
    hud->setText("Dimming 50%");
    hud->setOrigin(Point{500 - HudPanel::kWidth / 2, 80});
    hud->orderFront();
    loop.runUntilIdle();
    ASSERT_FALSE(hudScales.empty());
    EXPECT_DOUBLE_EQ(hudScales.back(), GetParam().pictureScale);
    const Json& state = sent.back()["panels"][0];
    EXPECT_EQ(state["kind"], "hud");
    EXPECT_EQ(state["shown"], true);
    const Rect& f = GetParam().frame;
    EXPECT_EQ(state["frame"], Json::array({f.x, f.y, f.width, f.height}));
    EXPECT_EQ(state["rects"], Json::array({Json::array({0.0, 0.0, f.width, f.height})}));
    const auto drawn = hudScales.size();
    hud->setText("Dimming 50%");
    hud->orderFront();
    EXPECT_EQ(hudScales.size(), drawn) << "the same text is not drawn again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellHudScale,
    ::testing::Values(HudCase{"Unscaled", {1, 1}, {375, 658, 250, 62}, 1},
                      HudCase{"ScaledFramebuffer", {1, 2}, {375, 658, 250, 62}, 2},
                      HudCase{"FractionalFramebuffer", {1, 1.5}, {375, 658, 250, 62}, 1.5},
                      HudCase{"DevicePixelStage", {2, 1}, {250, 516, 500, 124}, 2}),
    [](const auto& test) { return std::string(test.param.label); });

// Which way mutter lays an output out, told from its mode and its size in the layout.
struct StageCase {
    const char* label;
    Rect layout;
    int pixelWidth;
    int scale;
    ShellStageScale expected;
};
void PrintTo(const StageCase& c, std::ostream* out) {
    *out << c.label;
}
class ShellStageScaleOf : public ::testing::TestWithParam<StageCase> {};

TEST_P(ShellStageScaleOf, ComesFromTheModeAgainstTheLayout) {
    WaylandOutput output;
    output.layout = GetParam().layout;
    output.pixelWidth = GetParam().pixelWidth;
    output.pixelHeight = 1600;
    output.scale = GetParam().scale;
    const ShellStageScale scale = shellStageScale(output);
    EXPECT_DOUBLE_EQ(scale.unitsPerPoint, GetParam().expected.unitsPerPoint);
    EXPECT_NEAR(scale.pixelsPerUnit, GetParam().expected.pixelsPerUnit, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellStageScaleOf,
    ::testing::Values(StageCase{"Unscaled", {0, 0, 2560, 1600}, 2560, 1, {1, 1}},
                      StageCase{"DevicePixels", {0, 0, 2560, 1600}, 2560, 2, {2, 1}},
                      StageCase{"ScaledFramebuffer", {2560, 0, 1280, 800}, 2560, 2, {1, 2}},
                      // The output's own scale is rounded up; the mode tells the real one.
                      StageCase{"Fractional", {0, 0, 1707, 1067}, 2560, 2, {1, 1.4997}},
                      StageCase{"NoModeTold", {0, 0, 1280, 800}, 0, 2, {1, 2}}),
    [](const auto& test) { return std::string(test.param.label); });

// The border goes just above the active window, named as the extension names it, so that the
// windows over that one cover it; the lift goes above our blur panel, which is no window.
TEST_F(ShellPanelsTest, TheBorderNamesTheWindowItLiesJustAbove) {
    auto border = factory.createPanel(PanelKind::border, Rect{10, 10, 50, 50}, 1);
    auto lift = factory.createPanel(PanelKind::lift, Rect{0, 0, 130, 130}, 1);
    border->orderAbove(7);
    lift->orderAbove(1);
    loop.runUntilIdle();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["panels"][0]["above"], "w7");
    EXPECT_FALSE(sent[0]["panels"][1].contains("above"));
    border->orderAbove(7);
    loop.runUntilIdle();
    EXPECT_EQ(sent.size(), 1u) << "nothing changed";
    border->orderAbove(8);
    loop.runUntilIdle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["panels"][0]["above"], "w8");
    border->orderFront();
    loop.runUntilIdle();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(sent[2]["panels"][0].contains("above")) << "over every window";
}

TEST_F(ShellPanelsTest, EverythingIsSentAgainWhenTheExtensionComesBack) {
    auto focus = factory.createPanel(PanelKind::focus, Rect{0, 0, 1000, 800}, 1);
    auto border = factory.createPanel(PanelKind::border, Rect{10, 10, 50, 50}, 1);
    focus->setAlpha(0.3);
    focus->orderFront();
    loop.runUntilIdle();
    // Forgets the first message, so that the one counted below can come from sendEverything alone.
    sent.clear();
    factory.sendEverything();
    loop.runUntilIdle();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]["panels"].size(), 2u);
    // Alpha is included here, unlike in an ordinary later change: an extension that has just come
    // back has no earlier value to keep.
    EXPECT_DOUBLE_EQ(sent[0]["panels"][0]["alpha"].get<double>(), 0.3);
    EXPECT_EQ(sent[0]["panels"][1]["alpha"], 1.0) << "the border starts opaque";
    // The border was never ordered front, yet it is listed too, marked as hidden, so the extension
    // knows of every panel.
    EXPECT_EQ(sent[0]["panels"][1]["shown"], false);
}

// After a focus change the extension has moved the holes by itself: the shapes of the panels
// with holes go again, a moment later, unless the program's answer sent them meanwhile (an
// earlier resend would carry the shapes from before the change); nothing else goes.
TEST_F(ShellPanelsTest, AFocusChangeSendsTheHolesAgainUnlessTheAnswerDid) {
    auto focus = factory.createPanel(PanelKind::focus, Rect{0, 0, 1000, 800}, 1);
    auto blur = factory.createPanel(PanelKind::blurBackground, Rect{0, 0, 1000, 800}, 1);
    auto border = factory.createPanel(PanelKind::border, Rect{10, 10, 50, 50}, 1);
    focus->setMask(Region::fromRect(Rect{0, 0, 500, 800}));
    focus->orderFront();
    blur->orderFront();
    loop.runUntilIdle();
    sent.clear();
    factory.resendFocusShapes();
    loop.runUntilIdle();
    EXPECT_TRUE(sent.empty()) << "not before the answer could come";
    loop.advance(ShellPanelFactory::kAnswerWait);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]["panels"].size(), 2u);
    EXPECT_EQ(sent[0]["panels"][0]["kind"], "focus");
    EXPECT_EQ(sent[0]["panels"][0]["rects"], Json::array({Json::array({0.0, 0.0, 500.0, 800.0})}));
    EXPECT_FALSE(sent[0]["panels"][0].contains("alpha")) << "a fade under way goes on";
    EXPECT_EQ(sent[0]["panels"][1]["kind"], "blur");

    sent.clear();
    factory.resendFocusShapes();
    focus->setMask(Region::fromRect(Rect{0, 0, 400, 800}));
    loop.runUntilIdle();
    loop.advance(ShellPanelFactory::kAnswerWait);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0]["panels"].size(), 1u) << "the answer";
    ASSERT_EQ(sent[1]["panels"].size(), 1u);
    EXPECT_EQ(sent[1]["panels"][0]["kind"], "blur") << "only what the answer left as it was";
}

// What each window's focus brings goes with the panel, by the extension's names of the windows,
// each set of rects once.
TEST_F(ShellPanelsTest, TheHolesEachWindowsFocusBringsGoByTheWindowsNames) {
    auto focus = factory.createPanel(PanelKind::focus, Rect{0, 0, 1000, 800}, 1);
    focus->orderFront();
    const Region whole = Region::fromRect(Rect{0, 0, 1000, 800});
    focus->setFocusMasks(
        {{7, whole - Region::fromRect(Rect{0, 0, 500, 800})}, {8, whole}, {9, whole}});
    loop.runUntilIdle();
    ASSERT_EQ(sent.size(), 1u);
    const Json& onFocus = sent[0]["panels"][0]["onFocus"];
    ASSERT_EQ(onFocus.size(), 2u);
    EXPECT_EQ(onFocus[0]["windows"], Json::array({"w7"}));
    EXPECT_EQ(onFocus[0]["rects"], Json::array({Json::array({500.0, 0.0, 500.0, 800.0})}));
    EXPECT_EQ(onFocus[1]["windows"], Json::array({"w8", "w9"}));
    focus->setFocusMasks(
        {{7, whole - Region::fromRect(Rect{0, 0, 500, 800})}, {8, whole}, {9, whole}});
    loop.runUntilIdle();
    EXPECT_EQ(sent.size(), 1u) << "nothing changed";
}

TEST(GnomeAccelerators, NameModifiersAsTheShellWritesThem) {
    // The modifiers come out in a fixed order, Control, Alt, Shift, Super, with the option flag
    // written as Alt and the command flag as Super.
    EXPECT_EQ(gnome::accelerator(carbon::controlKey | carbon::optionKey, "f"), "<Control><Alt>f");
    EXPECT_EQ(gnome::accelerator(carbon::controlKey | carbon::optionKey | carbon::shiftKey |
                                     carbon::cmdKey,
                                 "equal"),
              "<Control><Alt><Shift><Super>equal");
    // Without a key name there is no accelerator at all, rather than a bare "<Control>" for the
    // Shell to grab.
    EXPECT_FALSE(gnome::accelerator(carbon::controlKey, ""));
}

// Plays the Shell's side of grabbing: a test fills taken to have combinations refused and reads
// grabs for the set last asked for.
class GnomeShellHotkeysTest : public ::testing::Test {
protected:
    GnomeShellHotkeys hotkeys{
        [this](const std::map<std::string, std::string>& wanted)
            -> std::optional<std::map<std::string, std::string>> {
            // Replaces the old set instead of adding to it: the callback is handed the whole set
            // wanted at that moment, so names missing from it are released.
            grabs = wanted;
            std::map<std::string, std::string> answers;
            for (const auto& [name, accelerator] : wanted) {
                answers[name] = taken.contains(accelerator) ? "taken" : "ok";
            }
            return answers;
        },
        // Key 3 is "f", keys 24 and 69 both type "plus" here, key 99 has no name.
        [](std::uint32_t key) -> std::optional<std::string> {
            if (key == 3) {
                return "f";
            }
            // Two key codes with one name give the same accelerator, which the Shell can grab just
            // once.
            if (key == 24 || key == 69) {
                return "plus";
            }
            return std::nullopt;
        }};
    std::map<std::string, std::string> grabs;
    std::set<std::string> taken;
    static constexpr std::uint32_t kCtrlAlt = carbon::controlKey | carbon::optionKey;
};

TEST_F(GnomeShellHotkeysTest, TwoShortcutsOnOneCombinationShareOneGrabAndBothRun) {
    int main = 0, keypad = 0;
    auto first = hotkeys.registerNamedHotKey("increase", 24, kCtrlAlt, [&] { ++main; });
    auto second = hotkeys.registerNamedHotKey("increaseKeypad", 69, kCtrlAlt, [&] { ++keypad; });
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    // Both registrations report success, but a single name stands for the pair; a press reported
    // under it must reach both handlers.
    EXPECT_EQ(grabs, (std::map<std::string, std::string>{{"increase", "<Control><Alt>plus"}}));
    hotkeys.pressed("increase");
    EXPECT_EQ(main, 1);
    EXPECT_EQ(keypad, 1);
    first.registration.cancel();
    EXPECT_EQ(grabs, (std::map<std::string, std::string>{{"increaseKeypad", "<Control><Alt>plus"}}))
        << "the other takes the grab over";
}

TEST_F(GnomeShellHotkeysTest, ATakenOrUnnamedCombinationIsRefusedAndNotKept) {
    taken.insert("<Control><Alt>f");
    EXPECT_EQ(hotkeys.registerNamedHotKey("toggle", 3, kCtrlAlt, [] {}).status,
              hotkeystatus::heldElsewhere);
    EXPECT_TRUE(grabs.empty());
    EXPECT_EQ(hotkeys.registerNamedHotKey("other", 99, kCtrlAlt, [] {}).status,
              hotkeystatus::noSuchKey);
}

TEST_F(GnomeShellHotkeysTest, AnEarlierRegistrationEndingLeavesALaterOneUnderItsNameAlone) {
    int presses = 0;
    auto old = hotkeys.registerNamedHotKey("toggle", 3, kCtrlAlt, [] {});
    // Takes over the name "toggle" while the older registration still exists, as happens when a
    // user records a new shortcut.
    auto recorded =
        hotkeys.registerNamedHotKey("toggle", 24, kCtrlAlt | carbon::shiftKey, [&] { ++presses; });
    // Ending the old registration by name alone would take the new one down with it, so it has to
    // recognise that the name has passed on.
    old.registration.cancel();
    EXPECT_EQ(grabs, (std::map<std::string, std::string>{{"toggle", "<Control><Alt><Shift>plus"}}));
    hotkeys.pressed("toggle");
    EXPECT_EQ(presses, 1);
}

// Beside a running program (the extension's one client) a probe answers from the program's
// record of the Shell's answers, names what holds a refused combination, and asks the Shell
// nothing; without one it grabs and lets go at once.
TEST_F(GnomeShellHotkeysTest, AProbeBesideTheRunningProgramReadsItsAnswersAndAsksTheShellNothing) {
    testing::TemporaryDirectory folder;
    const std::string record = (folder / "lumenveil-shortcuts-wayland-1").string();
    const auto probing = [&](GnomeShellHotkeys::SetAccelerators shell) {
        return GnomeShellHotkeys(
            std::move(shell),
            [](std::uint32_t key) -> std::optional<std::string> {
                return key == 2 ? "d" : key == 3 ? "f" : key == 24 ? "plus" : "";
            },
            [](const std::string& accelerator) {
                return accelerator == "<Control><Alt>d" ? "GNOME's “Switch to workspace 2”" : "";
            },
            record);
    };
    int asked = 0;
    auto probe = probing([&](const std::map<std::string, std::string>& wanted)
                             -> std::optional<std::map<std::string, std::string>> {
        ++asked;
        std::map<std::string, std::string> answers;
        for (const auto& [name, accelerator] : wanted) {
            answers[name] = accelerator == "<Control><Alt>d" ? "taken" : "ok";
        }
        return answers;
    });
    const auto alone = probe.probeHotKey(2, kCtrlAlt);
    EXPECT_EQ(alone.status, hotkeystatus::heldElsewhere);
    EXPECT_FALSE(alone.runningProgram);
    EXPECT_EQ(alone.holder, "GNOME's “Switch to workspace 2”");
    EXPECT_EQ(probe.probeHotKey(3, kCtrlAlt).status, 0);
    EXPECT_GT(asked, 0) << "tried, with nobody running";

    taken.insert("<Control><Alt>d");
    auto running = probing([this](const std::map<std::string, std::string>& wanted)
                               -> std::optional<std::map<std::string, std::string>> {
        std::map<std::string, std::string> answers;
        for (const auto& [name, accelerator] : wanted) {
            answers[name] = taken.contains(accelerator) ? "taken" : "ok";
        }
        return answers;
    });
    auto focus = running.registerNamedHotKey("toggleFocusMode", 3, kCtrlAlt, [] {});
    ASSERT_EQ(focus.status, 0);
    ASSERT_EQ(running.registerNamedHotKey("toggleDimming", 2, kCtrlAlt, [] {}).status,
              hotkeystatus::heldElsewhere);
    asked = 0;
    const auto held = probe.probeHotKey(3, kCtrlAlt);
    EXPECT_EQ(held.status, 0);
    EXPECT_TRUE(held.runningProgram);
    const auto refused = probe.probeHotKey(2, kCtrlAlt);
    EXPECT_EQ(refused.status, hotkeystatus::heldElsewhere);
    EXPECT_TRUE(refused.runningProgram);
    EXPECT_EQ(refused.holder, "GNOME's “Switch to workspace 2”");
    EXPECT_NE(probe.probeHotKey(24, kCtrlAlt).status, 0)
        << "a combination the program does not grab does nothing when pressed";
    EXPECT_EQ(asked, 0);

    // The extension went (the lock screen): nothing of the program's is grabbed until it is back.
    running.shellLost();
    EXPECT_EQ(probe.probeHotKey(3, kCtrlAlt).status, hotkeystatus::noShell);
    running.grabAgain();
    EXPECT_EQ(probe.probeHotKey(3, kCtrlAlt).status, 0);
    focus.registration.cancel();
    EXPECT_NE(probe.probeHotKey(3, kCtrlAlt).status, 0) << "let go";
}

// Mutter reads an accelerator's modifiers in any case and under several names, and looks the
// key's name up without regard to case.
TEST(GnomeAccelerators, OneCombinationHoweverItIsWritten) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {{"<Control><Alt>f", "<Primary><Alt>F", true},
                 {"<Control><Alt>f", "<ctrl><Mod1>f", true},
                 {"<Control><Alt>f", "<Alt><Control>f", true},
                 {"<Super>d", "<Mod4>d", true},
                 {"<Control><Alt>KP_Add", "<Control><Alt>kp_add", true},
                 {"<Control><Alt>f", "<Control><Alt><Shift>f", false},
                 {"<Control><Alt>f", "<Control>f", false},
                 {"<Super>d", "<Meta>d", false},
                 {"<Control><Alt>f", "<Control><Alt>g", false},
                 {"<Control><Alt>f", "", false},
                 {"<Control><Alt>f", "<Bogus>f", false},
                 {"<Control><Alt>f", "<Control><Alt>", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(gnome::sameAccelerator(c.a, c.b), c.same) << c.a << " and " << c.b;
    }
}

// Shells before 45 load scripts with their own imports, the later ones ES modules: each form
// has its uuid, and a Shell whose version is unknown gets the newest.
TEST(GnomeShellExtension, EachShellRunsTheFormOfItsGeneration) {
    const struct {
        const char* shellVersion;
        const char* uuid;
    } cases[] = {{"43.9", "lumenveil-legacy@quillmoor.com"},
                 {"44.rc", "lumenveil-legacy@quillmoor.com"},
                 {"45.0", "lumenveil@quillmoor.com"},
                 {"51.0", "lumenveil@quillmoor.com"},
                 {"", "lumenveil@quillmoor.com"}};
    for (const auto& c : cases) {
        EXPECT_EQ(gnome::extensionUuid(gnome::shellMajor(c.shellVersion)), c.uuid)
            << c.shellVersion;
    }
}

struct RefusalCase {
    std::string label;
    std::string shellVersion;
    gnome::ExtensionInfo info;
    // Words the problem's two halves must hold; both empty when there is no problem.
    std::vector<std::string> inWhat;
    std::vector<std::string> inTodo;
};

std::vector<RefusalCase> refusalCases() {
    using Info = gnome::ExtensionInfo;
    const gnome::ShellRange shells = gnome::supportedShells();
    const std::string range =
        std::to_string(shells.oldest) + " to " + std::to_string(shells.newest);
    const std::string newer = std::to_string(shells.newest + 1) + ".1";
    const std::string older = std::to_string(shells.oldest - 1) + ".5";
    const std::string newest = std::to_string(shells.newest) + ".0";
    const std::string oldest = std::to_string(shells.oldest) + ".9";
    const std::string userCopy =
        "/home/ada/.local/share/gnome-shell/extensions/lumenveil@quillmoor.com";
    return {
        {"NewerShell",
         newer,
         Info{true, Info::outOfDate, "", ""},
         {newer, range},
         {"update Lumenveil"}},
        {"OlderShell",
         older,
         Info{true, Info::outOfDate, "", ""},
         {older, range},
         {"GNOME on Xorg"}},
        {"StaleCopyOnASupportedShell",
         newest,
         Info{true, Info::outOfDate, "", userCopy},
         {newest, userCopy, range},
         {"remove it", "log out and in again"}},
        {"UnknownVersion", "", Info{true, Info::outOfDate, "", ""}, {range}, {"update Lumenveil"}},
        {"Failed",
         oldest,
         Info{true, Info::failed, "SyntaxError: unexpected token", ""},
         {oldest, "SyntaxError: unexpected token"},
         {"log out and in again", "reinstall"}},
        {"FailedOnANewerShell",
         newer,
         Info{true, Info::failed, "TypeError: x is undefined", ""},
         {"TypeError: x is undefined", range},
         {"update Lumenveil"}},
        {"UnknownToAModulesShell",
         newest,
         Info{},
         {"lumenveil@quillmoor.com"},
         {"/usr/share/gnome-shell/extensions/lumenveil@quillmoor.com", "log out and in again"}},
        {"UnknownToALegacyShell",
         oldest,
         Info{},
         {"lumenveil-legacy@quillmoor.com"},
         {"/usr/share/gnome-shell/extensions/lumenveil-legacy@quillmoor.com"}},
        {"Enabled", newest, Info{true, Info::enabled, "", ""}, {}, {}},
        {"DisabledIsTheProgramsToEnable", newest, Info{true, Info::disabled, "", ""}, {}, {}},
        {"InitializedIsTheProgramsToEnable", oldest, Info{true, Info::initialized, "", ""}, {}, {}},
    };
}

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.label;
}

class ExtensionRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ExtensionRefusal, SaysTheCauseAndWhatToDo) {
    const RefusalCase& c = GetParam();
    const auto problem = gnome::extensionProblem(c.shellVersion, c.info);
    if (c.inWhat.empty() && c.inTodo.empty()) {
        EXPECT_FALSE(problem) << problem->what;
        return;
    }
    ASSERT_TRUE(problem);
    for (const auto& words : c.inWhat) {
        EXPECT_NE(problem->what.find(words), std::string::npos) << problem->what;
    }
    for (const auto& words : c.inTodo) {
        EXPECT_NE(problem->todo.find(words), std::string::npos) << problem->todo;
    }
    // No package is made for one Shell: the advice never sends the user looking for one.
    EXPECT_EQ(problem->todo.find("built for"), std::string::npos) << problem->todo;
    EXPECT_EQ(problem->advice().front(), std::toupper(problem->todo.front()));
    EXPECT_EQ(problem->advice().back(), '.');
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtensionRefusal, ::testing::ValuesIn(refusalCases()),
                         [](const auto& param) { return param.param.label; });

} // namespace
} // namespace lumenveil
