// Layer-shell panels on a real headless sway, read back from the screen with grim: drawn as
// pieces and painted whole (as where the compositor cannot stretch buffers) alike.
#include "platform/wayland/layer/LayerPanel.h"

#include "Eventually.h"
#include "SwayDesktop.h"
#include "VirtualDesktop.h"
#include "overlay/ActiveWindowPanels.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/wayland/sway/SwayPlatform.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace lumenveil {
namespace {

using Rgb = testing::SwayDesktop::Rgb;
using testing::describe;
using testing::near;

// Runs the loop and the compositor's answers until the condition holds.
bool eventually(FakeMainLoop& loop, WaylandDisplay* display,
                const std::function<bool()>& condition) {
    return testing::eventually(
        [&] {
            loop.runUntilIdle();
            display ? (void)display->roundtrip() : (void)0;
            loop.runUntilIdle();
            return condition();
        },
        std::chrono::seconds(3), std::chrono::milliseconds(20));
}

struct Drawn {
    std::string name;
    LayerPanelDrawing drawing;
};

void PrintTo(const Drawn& drawn, std::ostream* out) {
    *out << drawn.name;
}

class LayerPanelTest : public ::testing::TestWithParam<Drawn> {
protected:
    void SetUp() override {
        if (!sway.isRunning()) {
            GTEST_SKIP() << "no headless sway (sway and setpriv missing?)";
        }
        display = WaylandDisplay::connect(loop, sway.displayPath().c_str());
        ASSERT_TRUE(display);
        ASSERT_TRUE(display->missing().empty());
        factory = std::make_unique<LayerPanelFactory>(
            *display,
            [] {
                return DesktopCoordinates{Rect{0, 0, 1280, 800}};
            },
            nullptr, nullptr, GetParam().drawing);
        // A white window over the whole output.
        sway.openWindow("org.example.white", "ffffff");
        ASSERT_TRUE(eventually([&] { return near(sway.pixel(640, 400), kWhite, 2); }));
    }

    bool eventually(const std::function<bool()>& condition) {
        return lumenveil::eventually(loop, display.get(), condition);
    }

    static constexpr Rgb kWhite{255, 255, 255};
    testing::SwayDesktop sway;
    FakeMainLoop loop;
    std::unique_ptr<WaylandDisplay> display;
    std::unique_ptr<LayerPanelFactory> factory;
};

// Focus mode's panel: half-strength black over the window, and a hole where the sharp window
// is (panel pixels, origin top-left).
TEST_P(LayerPanelTest, AFocusPanelTintsTheWindowsAndLeavesItsHoleClear) {
    auto panel = factory->createPanel(PanelKind::focus, Rect{0, 0, 1280, 800}, 1.0);
    PanelContent content;
    content.background = Color{0, 0, 0, 1};
    panel->setContent(content);
    panel->setMask(Region::fromRect(Rect{0, 0, 1280, 800}) -
                   Region::fromRect(Rect{100, 100, 300, 200}));
    panel->setAlpha(0.5);
    panel->orderFront();
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(900, 600), Rgb{128, 128, 128}, 3);
    })) << describe(sway.pixel(900, 600));
    EXPECT_TRUE(near(sway.pixel(200, 200), kWhite, 2))
        << "the hole: " << describe(sway.pixel(200, 200));
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/layer-focus.png");
    }

    // Suspended (sway's news stopped), the panel goes while still told to show; it comes back
    // as it was when the suspension ends.
    factory->setSuspended(true);
    EXPECT_TRUE(eventually([&] { return near(sway.pixel(900, 600), kWhite, 2); }))
        << describe(sway.pixel(900, 600));
    panel->setAlpha(0.5);
    EXPECT_TRUE(panel->isVisible());
    factory->setSuspended(false);
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(900, 600), Rgb{128, 128, 128}, 3);
    })) << describe(sway.pixel(900, 600));

    // A moved hole: tinted where it was, clear where it is.
    panel->setMask(Region::fromRect(Rect{0, 0, 1280, 800}) -
                   Region::fromRect(Rect{600, 300, 300, 200}));
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(200, 200), Rgb{128, 128, 128}, 3) &&
               near(sway.pixel(700, 400), kWhite, 2);
    })) << describe(sway.pixel(200, 200))
        << " " << describe(sway.pixel(700, 400));

    panel->orderOut();
    EXPECT_TRUE(eventually([&] { return near(sway.pixel(900, 600), kWhite, 2); }))
        << describe(sway.pixel(900, 600));
}

// A fade ends on its target even when the compositor's last frame came before the fade's end
// (virtual time here: half-way through, then past the end).
TEST_P(LayerPanelTest, AFadeEndsOnItsTargetAlpha) {
    auto panel = factory->createPanel(PanelKind::focus, Rect{0, 0, 1280, 800}, 1.0);
    PanelContent content;
    content.background = Color{0, 0, 0, 1};
    panel->setContent(content);
    panel->orderFront();
    panel->animateAlpha(0.5, 1.0, [] {});
    loop.advance(0.5);
    ASSERT_TRUE(eventually([&] { return sway.pixel(900, 600).red < 250; }))
        << "a step of the fade shows: " << describe(sway.pixel(900, 600));
    loop.advance(1.0);
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(900, 600), Rgb{128, 128, 128}, 3);
    })) << describe(sway.pixel(900, 600));
}

// Dim background lies below the windows: a window over the whole output keeps its pixels.
TEST_P(LayerPanelTest, ADimBackgroundPanelStaysBelowTheWindows) {
    auto panel = factory->createPanel(PanelKind::backgroundDim, Rect{0, 0, 1280, 800}, 1.0);
    PanelContent content;
    content.background = Color{0, 0, 0, 1};
    panel->setContent(content);
    panel->setAlpha(0.5);
    panel->orderFront();
    auto top = factory->createPanel(PanelKind::focus, Rect{0, 0, 1280, 800}, 1.0);
    top->setContent(content);
    top->setMask(Region::fromRect(Rect{0, 0, 10, 10}));
    top->setAlpha(1.0);
    top->orderFront();
    // Once the top panel's corner shows, the bottom one has been drawn too.
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(5, 5), Rgb{0, 0, 0}, 2); }));
    EXPECT_TRUE(near(sway.pixel(640, 400), kWhite, 2)) << describe(sway.pixel(640, 400));
}

INSTANTIATE_TEST_SUITE_P(Drawings, LayerPanelTest,
                         ::testing::Values(Drawn{"Pieces", LayerPanelDrawing{}},
                                           Drawn{"Painted", LayerPanelDrawing{false, false}}),
                         [](const auto& drawn) { return drawn.param.name; });

// The shared memory our panel buffers take (the files named after them that this process maps).
struct PanelMemory {
    std::size_t total = 0;
    std::size_t largest = 0;
};
PanelMemory panelMemory() {
    PanelMemory memory;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:lumenveil-panel") == std::string::npos) {
            continue;
        }
        std::size_t start = 0;
        std::size_t end = 0;
        char dash = 0;
        std::istringstream(line) >> std::hex >> start >> dash >> end;
        memory.total += end - start;
        memory.largest = std::max(memory.largest, end - start);
    }
    return memory;
}

// A picture of colours running across and down.
std::shared_ptr<const Image> gradient() {
    auto image = std::make_shared<Image>();
    image->width = 64;
    image->height = 48;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            image->pixels.push_back(0xff000000u | static_cast<std::uint32_t>(x * 4) << 16 |
                                    static_cast<std::uint32_t>(y * 5) << 8 | 0x80u);
        }
    }
    return image;
}

// An output's scale, on this machine's sway or a Debian root's.
struct Output {
    int scale;
    std::string root;
};

void PrintTo(const Output& output, std::ostream* out) {
    *out << "scale " << output.scale << (output.root.empty() ? "" : " in " + output.root);
}

// The panels a person sees at once drawn as pieces show what they show painted whole, pixel for
// pixel: Focus mode over a picture with two rounded holes, a tint of one colour with a hole,
// the border with a window over part of it, and the lift's shadow; and the pieces take no
// buffer of the output's size but the picture's.
class LayerPanelPiecesTest : public ::testing::TestWithParam<Output> {
protected:
    void SetUp() override {
        if (!sway.isRunning()) {
            GTEST_SKIP() << sway.whyNotRunning();
        }
        display = WaylandDisplay::connect(loop, sway.displayPath().c_str());
        ASSERT_TRUE(display);
        sway.openWindow("org.example.white", "ffffff");
        ASSERT_TRUE(eventually([&] { return near(sway.pixel(640, 400), kWhite, 2); }));
    }

    bool eventually(const std::function<bool()>& condition) {
        return lumenveil::eventually(loop, display.get(), condition);
    }

    // The layout's rectangle (y down) in screen coordinates (y up).
    Rect onScreen(const Rect& r) const {
        return Rect{r.x, kHeight - r.y - r.height, r.width, r.height};
    }
    Region device(const Rect& r, double radius = 0) const {
        return Region::roundedRect(
            Rect{r.x * scale(), r.y * scale(), r.width * scale(), r.height * scale()},
            radius * scale());
    }
    int scale() const { return GetParam().scale; }
    Rgb tinted() const {
        return sway.pixel(static_cast<int>(kTinted.x), static_cast<int>(kTinted.y));
    }

    // Draws the panels with the factory until they show, and reads the screen.
    testing::SwayDesktop::Screen draw(LayerPanelFactory& factory, PanelMemory& memory,
                                      const std::string& name) {
        const double s = scale();
        // Focus mode over a picture, and a tint of one colour over the right of the output.
        auto focus = factory.createPanel(PanelKind::focus, Rect{0, 0, kWidth, kHeight}, s);
        PanelContent picture;
        picture.background = Color{0.11, 0.11, 0.12, 1};
        picture.image = gradient();
        picture.imageScaling = ImageScaling::aspectFill;
        picture.tint = Color{0, 0, 0, 0.35};
        focus->setContent(picture);
        focus->setMask(device(Rect{0, 0, kWidth, kHeight}) - device(kLifted, 10) -
                       device(kBordered, 16));
        focus->setAlpha(0.45);
        focus->orderFront();
        auto blur = factory.createPanel(PanelKind::blurBackground, Rect{0, 0, kWidth, kHeight}, s);
        PanelContent tint;
        tint.blurMaterial = true;
        blur->setContent(tint);
        blur->setMask(device(Rect{700, 0, kWidth - 700, kHeight}) - device(kTiled, 12));
        blur->setAlpha(1);
        blur->orderFront();

        auto border = factory.createPanel(PanelKind::border, onScreen(kBordered), s);
        PanelContent stroke;
        stroke.border =
            borderStroke(Rect{0, 0, kBordered.width, kBordered.height}, 4, 16, Color{1, 0, 1, 1});
        stroke.contentsScale = s;
        border->setContent(stroke);
        border->orderAbove(7);

        const LiftGeometry lift = liftGeometry(onScreen(kLifted));
        auto lifted = factory.createPanel(PanelKind::lift, lift.outer, s);
        PanelContent shadow;
        shadow.lift = liftShadow(lift.inner, 10);
        shadow.contentsScale = s;
        lifted->setContent(shadow);
        lifted->orderFront();

        const auto shown = [&] {
            return tinted().red < 200 &&
                   near(sway.pixel(static_cast<int>(kBordered.x) + 1,
                                   static_cast<int>(kBordered.y + kBordered.height / 2)),
                        Rgb{255, 0, 255}, 2) &&
                   sway.pixel(static_cast<int>(kLifted.x + kLifted.width / 2),
                              static_cast<int>(kLifted.y + kLifted.height) + 8)
                           .red < 250;
        };
        EXPECT_TRUE(eventually(shown));
        // A few more frames, for every surface to have been drawn.
        for (int i = 0; i < 10; ++i) {
            eventually([] { return true; });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        auto screen = sway.screen();
        if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
            sway.screenshot(std::string(shots) + "/layer-" + name + "-scale" +
                            std::to_string(scale()) + ".png");
        }
        // The panels of one colour and the lift, without the picture.
        focus.reset();
        EXPECT_TRUE(eventually([&] { return near(tinted(), kWhite, 2); }));
        memory = panelMemory();
        blur.reset();
        border.reset();
        lifted.reset();
        return screen;
    }

    static constexpr double kWidth = 1280;
    static constexpr double kHeight = 800;
    // Tinted, away from every hole and shadow (and from sway's title bar).
    static constexpr Point kTinted{20, 780};
    static constexpr Rect kLifted{60, 50, 300, 200};
    static constexpr Rect kBordered{420, 80, 180, 260};
    static constexpr Rect kTiled{800, 450, 300, 200};
    static constexpr Rgb kWhite{255, 255, 255};
    testing::SwayDesktop sway{
        static_cast<int>(kWidth) * GetParam().scale, static_cast<int>(kHeight) * GetParam().scale,
        "output HEADLESS-1 scale " + std::to_string(GetParam().scale),
        GetParam().root.empty() ? testing::DebianRoot()
                                : testing::DebianRoot::named(GetParam().root)};
    FakeMainLoop loop;
    std::unique_ptr<WaylandDisplay> display;
};

TEST_P(LayerPanelPiecesTest, PiecesShowWhatAWholeBufferShowsWithoutTheBuffer) {
    const auto coordinates = [] { return DesktopCoordinates{Rect{0, 0, kWidth, kHeight}}; };
    // A window over the border's left edge, from y 150 to 210.
    const auto above = [](std::uint32_t) { return std::vector<Rect>{Rect{380, 150, 80, 60}}; };
    const auto version = nlohmann::json::parse(
        testing::runAndCapture({"swaymsg", "-s", sway.socket(), "-t", "get_version", "-r"}, ""),
        nullptr, false);
    const LayerPanelDrawing pieces = SwayPlatform::panelDrawing(
        version.is_object() ? version.value("human_readable", std::string()) : "");

    PanelMemory paintedMemory;
    PanelMemory piecesMemory;
    testing::SwayDesktop::Screen painted;
    testing::SwayDesktop::Screen drawnAsPieces;
    {
        LayerPanelFactory factory(*display, coordinates, nullptr, above,
                                  LayerPanelDrawing{false, false});
        painted = draw(factory, paintedMemory, "painted");
    }
    {
        LayerPanelFactory factory(*display, coordinates, nullptr, above, pieces);
        drawnAsPieces = draw(factory, piecesMemory, "pieces");
    }
    ASSERT_EQ(painted.pixels.size(), drawnAsPieces.pixels.size());
    ASSERT_FALSE(painted.pixels.empty());
    int differing = 0;
    std::string first;
    for (int y = 0; y < painted.height; ++y) {
        for (int x = 0; x < painted.width; ++x) {
            if (!near(painted.at(x, y), drawnAsPieces.at(x, y), 1)) {
                if (differing++ < 5) {
                    first += " (" + std::to_string(x) + ", " + std::to_string(y) +
                             "): " + describe(painted.at(x, y)) + " painted, " +
                             describe(drawnAsPieces.at(x, y)) + " as pieces;";
                }
            }
        }
    }
    EXPECT_EQ(differing, 0) << first;

    const std::size_t output =
        static_cast<std::size_t>(painted.width) * static_cast<std::size_t>(painted.height) * 4;
    EXPECT_GE(paintedMemory.largest, output) << "painted whole, a panel takes the output's size";
    EXPECT_LT(piecesMemory.largest, output / 8) << "as pieces, no buffer comes near it";
    EXPECT_LT(piecesMemory.total, output / 4);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LayerPanelPiecesTest,
                         ::testing::Values(Output{1, ""}, Output{2, ""}, Output{1, "trixie"},
                                           Output{2, "sid"}),
                         [](const auto& output) {
                             return "Scale" + std::to_string(output.param.scale) +
                                    (output.param.root.empty() ? "" : "_" + output.param.root);
                         });

} // namespace
} // namespace lumenveil
