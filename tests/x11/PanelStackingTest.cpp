// Where the panels go among the desktop's windows, decided without a server.
#include "platform/x11/PanelStacking.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using namespace stacking;
using Mode = Move::Mode;

// Window numbers: 1 the desktop window, 10 and 11 managed frames (11 on top), 20 a menu the
// window manager keeps above its clients, 100+ panels.
Scene scene(std::vector<std::uint32_t> children) {
    // The children run from the bottom of the stack to the top, so a window further right in a
    // test's list covers those before it.
    Scene s;
    s.children = std::move(children);
    s.desktopWindow = 1;
    s.managed = {10, 11};
    // Only these three panels count as the program's own; a test that adds another number inserts
    // it here itself.
    s.own = {100, 101, 102};
    return s;
}

// The fields are the panel's window, its place, its level, the order number that decides between
// equal levels, and the window it stands above (0 when it has none).
const PanelOrder kDim{100, Place::bottom, -20, 1, 0};
const PanelOrder kFocus{101, Place::top, 0, 2, 0};
const PanelOrder kBorder{102, Place::aboveWindow, 0, 3, 10};

TEST(PanelStackingTest, AnOrderThatIsRightAlreadyAsksTheServerNothing) {
    EXPECT_TRUE(plan({kDim, kFocus, kBorder}, scene({1, 100, 10, 102, 11, 101, 20})).empty())
        << "dim right above the desktop, border right above its window, focus above the top "
           "frame with the menu above it";
}

TEST(PanelStackingTest, EachGroupGoesWhereItBelongs) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> children;
        std::vector<PanelOrder> panels;
        std::vector<Move> moves;
    };
    // In the last case 102 is already above window 10, but 11 lies between them. Being higher is
    // not enough: the border has to sit directly on its window.
    const std::vector<Case> cases{
        {"a new panel on top of everything, the bottom one",
         {1, 10, 11, 100},
         {kDim},
         {{100, Mode::aboveSibling, 1}}},
        {"a window raised over the top panel",
         {1, 10, 101, 11},
         {kFocus},
         {{101, Mode::aboveSibling, 11}}},
        {"a managed window between the border and its window",
         {1, 10, 11, 102},
         {kBorder},
         {{102, Mode::aboveSibling, 10}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan(c.panels, scene(c.children)), c.moves) << c.what;
    }
}

// The cover is passed second but has the lower level (-30 against -20), so it goes to the bottom
// first and the dim panel is then set on top of it.
TEST(PanelStackingTest, WithoutADesktopWindowBottomPanelsGoToTheVeryBottomInLevelOrder) {
    Scene s = scene({10, 100, 103});
    s.desktopWindow = 0;
    s.own.insert(103);
    const PanelOrder cover{103, Place::bottom, -30, 5, 0};
    EXPECT_EQ(plan({kDim, cover}, s),
              (std::vector<Move>{{103, Mode::bottom, 0}, {100, Mode::aboveSibling, 103}}));
}

// Levels come first, then order numbers: 101 (level 0, order 2), 104 (level 0, order 9), 103
// (level 27). Each move names the panel placed just before it as sibling, so the moves only work
// when carried out in this sequence.
TEST(PanelStackingTest, TopPanelsRiseInLevelOrderAndLaterOrdersGoHigher) {
    const PanelOrder hud{103, Place::top, 27, 1, 0};
    const PanelOrder later{104, Place::top, 0, 9, 0};
    Scene s = scene({1, 10, 11, 104, 103, 101});
    s.own.insert({103, 104});
    EXPECT_EQ(plan({hud, kFocus, later}, s), (std::vector<Move>{{101, Mode::aboveSibling, 11},
                                                                {104, Mode::aboveSibling, 101},
                                                                {103, Mode::aboveSibling, 104}}));
}

} // namespace
} // namespace lumenveil
